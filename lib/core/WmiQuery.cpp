/*
 * Answers a narrow set of WQL queries without any WMI service. A select from Win32_DiskDrive
 * yields at most one built-in drive row, whose PNPDeviceID is the identifier plat::diskIdentifier
 * returns for the stored root path; every other class fails. runQuery finds the class and builds
 * Object rows keyed by lower-cased property names, and the query methods turn the requested
 * properties into strings or DiskDriveInfo records. runQuery fails while m_connected is false:
 * init sets the flag and release clears it.
 */
#include "WmiQuery.h"

#include "DiskId.h"

#include <QString>

#include <cwctype>
#include <map>

namespace {

// Lowers ASCII letters only, so "PNPDeviceID" and "pnpdeviceid" meet as the same map key.
std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = wchar_t(c - L'A' + L'a');
        }
    }
    return text;
}

// The class named after "from" in a WQL text ("select * from Win32_DiskDrive
// where ..."), lower-cased; empty when the text is no select.
std::wstring queriedClass(const wchar_t* wql)
{
    if (!wql) {
        return std::wstring();
    }
    const std::wstring text = lower(wql);
    size_t pos = 0;
    // word skips whitespace, returns the next run of non-space characters (empty at the end) and
    // advances the shared pos. For "SELECT Name FROM Win32_DiskDrive" the words are select, name
    // and from, and the word after from, win32_diskdrive, is returned.
    auto word = [&]() {
        while (pos < text.size() && std::iswspace(text[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !std::iswspace(text[pos])) {
            ++pos;
        }
        return text.substr(start, pos - start);
    };
    if (word() != L"select") {
        return std::wstring();
    }
    // An empty word means the text has ended without a "from"; a "from" as the last word returns
    // the empty word after it.
    for (std::wstring piece = word(); !piece.empty(); piece = word()) {
        if (piece == L"from") {
            return word();
        }
    }
    return std::wstring();
}

} // namespace

struct CWmiQuery::Object
{
    // Property values by lower-cased name.
    std::map<std::wstring, WmiValue> properties;

    WmiValue get(const wchar_t* name) const
    {
        if (!name) {
            return WmiValue();
        }
        // A null or unknown name gives a default-constructed WmiValue.
        const auto found = properties.find(lower(name));
        return found == properties.end() ? WmiValue() : found->second;
    }
};

// A uint32_t becomes decimal text and a string is copied. A uint64_t adds only its low 32 bits, so
// 0x100000005 gives "5". Any other alternative adds nothing, so out can end up with fewer entries
// than rows times properties.
void appendVariant(WmiValue& value, std::vector<std::wstring>& out)
{
    if (const auto* number = std::get_if<std::uint32_t>(&value)) {
        out.push_back(std::to_wstring(*number));
    } else if (const auto* text = std::get_if<std::wstring>(&value)) {
        out.push_back(*text);
    } else if (const auto* wide = std::get_if<std::uint64_t>(&value)) {
        out.push_back(std::to_wstring(static_cast<std::uint32_t>(*wide & 0xFFFFFFFFu)));
    }
    value = WmiValue();
}

CWmiQuery::CWmiQuery() : m_root(L"/") {}

CWmiQuery::CWmiQuery(const std::wstring& systemRoot) : m_root(systemRoot) {}

CWmiQuery::~CWmiQuery() = default;

bool CWmiQuery::init()
{
    m_connected = true;
    return true;
}

void CWmiQuery::release()
{
    m_connected = false;
}

bool CWmiQuery::runQuery(const wchar_t* wql, std::vector<Object>& objects) const
{
    if (!m_connected) {
        return false;
    }
    const std::wstring cls = queriedClass(wql);
    if (cls != L"win32_diskdrive") {
        return false;
    }
    const QString id = plat::diskIdentifier(QString::fromStdWString(m_root));
    // An empty identifier counts as success with no rows, unlike an unknown class, which fails.
    if (id.isEmpty()) {
        return true;
    }
    // Name, DeviceID and Index are fixed values; only PNPDeviceID comes from the identifier.
    Object drive;
    drive.properties[L"pnpdeviceid"] = id.toStdWString();
    drive.properties[L"name"] = std::wstring(L"\\\\.\\PHYSICALDRIVE0");
    drive.properties[L"deviceid"] = std::wstring(L"\\\\.\\PHYSICALDRIVE0");
    drive.properties[L"index"] = std::uint32_t(0);
    objects.push_back(std::move(drive));
    return true;
}

bool CWmiQuery::query(const wchar_t* wql, const wchar_t* property, std::vector<std::wstring>& out)
{
    std::vector<Object> objects;
    if (!runQuery(wql, objects)) {
        return false;
    }
    for (const Object& object : objects) {
        WmiValue value = object.get(property);
        appendVariant(value, out);
    }
    return true;
}

bool CWmiQuery::query(const wchar_t* wql, const std::vector<const wchar_t*>& properties,
                      std::vector<std::wstring>& out)
{
    std::vector<Object> objects;
    if (!runQuery(wql, objects)) {
        return false;
    }
    // Values come row by row, each row giving its properties in the order asked: two properties
    // over one drive add two strings.
    for (const Object& object : objects) {
        for (const wchar_t* property : properties) {
            WmiValue value = object.get(property);
            appendVariant(value, out);
        }
    }
    return true;
}

bool CWmiQuery::queryDiskDrives(const wchar_t* wql, std::vector<DiskDriveInfo>& out)
{
    std::vector<Object> objects;
    if (!runQuery(wql, objects)) {
        return false;
    }
    for (const Object& object : objects) {
        DiskDriveInfo info;
        const WmiValue pnp = object.get(L"PNPDeviceID");
        const WmiValue name = object.get(L"Name");
        if (const auto* text = std::get_if<std::wstring>(&pnp)) {
            info.pnpDeviceId = *text;
        }
        if (const auto* text = std::get_if<std::wstring>(&name)) {
            info.name = *text;
        }
        // A row without a string Name returns false, leaving any rows already appended in out.
        if (info.name.empty()) {
            return false;
        }
        const wchar_t last = info.name.back();
        // Only the name's last character is read; a digit gives the index, anything else gives 0,
        // so a name ending in "DRIVE0" gives 0.
        info.index = (last >= L'0' && last <= L'9') ? int(last - L'0') : 0;
        out.push_back(info);
    }
    return true;
}
