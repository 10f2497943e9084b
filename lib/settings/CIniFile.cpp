#include "CIniFile.h"

#include "FileSystem.h"
#include "FixedLocale.h"
#include "StringUtil.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kStringBuffer = 5120;
constexpr size_t kNumberBuffer = 256;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool equalsIgnoreAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = char(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = char(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// One line of the file as it stands, with what the profile rules read in it.
struct Line
{
    enum Kind { Other, Section, Entry };
    std::string text; // without its line end
    std::string end;  // the line end as read ("\r\n", "\n", "\r"); empty for an unterminated last line
    Kind kind = Other;
    std::string name;  // section or key name, trimmed
    std::string value; // entry value, trimmed and unquoted
};

Line parseLine(const std::string& text)
{
    Line line;
    line.text = text;
    const std::string content = trimmed(text);
    if (content.empty() || content[0] == ';') {
        return line;
    }
    if (content[0] == '[') {
        const size_t close = content.find(']');
        if (close != std::string::npos) {
            line.kind = Line::Section;
            line.name = trimmed(content.substr(1, close - 1));
        }
        return line;
    }
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
        return line;
    }
    line.kind = Line::Entry;
    line.name = trimmed(content.substr(0, equals));
    std::string value = trimmed(content.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    line.value = value;
    return line;
}

struct IniText
{
    std::vector<Line> lines;
    std::string lineEnd = "\n"; // for lines that a write adds: the file's first line end
    bool bom = false;
};

IniText readIni(const std::string& path)
{
    IniText ini;
    std::string bytes;
    if (!plat::readWholeFile(path, bytes)) {
        return ini;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.bom = true;
        bytes.erase(0, 3);
    }
    // Some editors still end lines with a lone CR; every line keeps the end it
    // had, so a write changes no line but the one it writes.
    bool lineEndSeen = false;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
        size_t next = end;
        if (next < bytes.size()) {
            ++next;
            if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') {
                ++next;
            }
        }
        Line line = parseLine(bytes.substr(start, end - start));
        line.end = bytes.substr(end, next - end);
        if (!lineEndSeen && !line.end.empty()) {
            ini.lineEnd = line.end;
            lineEndSeen = true;
        }
        ini.lines.push_back(std::move(line));
        start = next;
    }
    return ini;
}

std::string toNative(const std::wstring& path)
{
    try {
        return wideToUtf8(path);
    } catch (const std::exception&) {
        return std::string();
    }
}

// Bytes that are no UTF-8 stand for themselves, so a value in another code
// page still reads as something.
std::wstring decode(const std::string& bytes)
{
    try {
        return utf8ToWide(bytes);
    } catch (const std::exception&) {
        std::wstring out;
        for (unsigned char c : bytes) {
            out.push_back(wchar_t(c));
        }
        return out;
    }
}

bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

CIniFile::CIniFile(const char* path)
{
    try {
        m_path = utf8ToWide(path ? path : "");
    } catch (const std::exception&) {
        m_path.clear();
    }
}

CIniFile::CIniFile(std::wstring path) : m_path(std::move(path)) {}

CIniFile::~CIniFile() = default;

std::wstring CIniFile::readProfile(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& def, size_t size) const
{
    std::wstring result = def;
    // The profile functions drop trailing blanks of the default.
    while (!result.empty() && (result.back() == L' ' || result.back() == L'\t')) {
        result.pop_back();
    }
    const std::string path = toNative(m_path);
    std::string wantedSection;
    std::string wantedKey;
    bool convertible = true;
    try {
        wantedSection = wideToUtf8(section);
        wantedKey = wideToUtf8(key);
    } catch (const std::exception&) {
        convertible = false;
    }
    // An empty section name finds a section written "[]".
    if (!path.empty() && convertible) {
        const IniText ini = readIni(path);
        bool inSection = false;
        for (const Line& line : ini.lines) {
            if (line.kind == Line::Section) {
                inSection = equalsIgnoreAsciiCase(line.name, wantedSection);
            } else if (inSection && line.kind == Line::Entry && equalsIgnoreAsciiCase(line.name, wantedKey)) {
                result = decode(line.value);
                break;
            }
        }
    }
    if (size > 0 && result.size() > size - 1) {
        result.resize(size - 1);
    }
    return result;
}

bool CIniFile::writeProfile(const std::wstring& section, const std::wstring& key,
                            const std::wstring& value) const
{
    std::string path;
    std::string sectionText;
    std::string keyText;
    std::string valueText;
    try {
        path = wideToUtf8(m_path);
        sectionText = wideToUtf8(section);
        keyText = wideToUtf8(key);
        valueText = wideToUtf8(value);
    } catch (const std::exception&) {
        return false;
    }
    // A line break would write further lines (other keys, other sections)
    // into the file; such names and values are refused. So are keys that
    // would read back as a comment or a section header.
    const std::string trimmedKey = trimmed(keyText);
    if (path.empty() || trimmed(sectionText).empty() || trimmedKey.empty() || hasLineBreak(sectionText) ||
        hasLineBreak(keyText) || hasLineBreak(valueText) || sectionText.find(']') != std::string::npos ||
        keyText.find('=') != std::string::npos || trimmedKey[0] == ';' || trimmedKey[0] == '[') {
        return false;
    }
    IniText ini = readIni(path);
    const std::string entry = keyText + "=" + valueText;

    // Find the section and, in it, the key; remember where the section's last
    // non-empty line is so a new key goes right after it.
    long sectionLine = -1;
    long lastContent = -1;
    long keyLine = -1;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        const Line& line = ini.lines[i];
        if (line.kind == Line::Section) {
            if (sectionLine >= 0) {
                break;
            }
            if (equalsIgnoreAsciiCase(line.name, trimmed(sectionText))) {
                sectionLine = long(i);
                lastContent = long(i);
            }
            continue;
        }
        if (sectionLine < 0) {
            continue;
        }
        if (!trimmed(line.text).empty()) {
            lastContent = long(i);
        }
        if (line.kind == Line::Entry && equalsIgnoreAsciiCase(line.name, trimmedKey)) {
            keyLine = long(i);
            break;
        }
    }
    Line entryLine = parseLine(entry);
    entryLine.end = ini.lineEnd;
    if (keyLine >= 0) {
        entryLine.end = ini.lines[size_t(keyLine)].end;
        ini.lines[size_t(keyLine)] = entryLine;
    } else if (sectionLine >= 0) {
        // After an unterminated last line the new line becomes the last one
        // and stays unterminated, as the file was.
        Line& previous = ini.lines[size_t(lastContent)];
        if (previous.end.empty()) {
            std::swap(previous.end, entryLine.end);
        }
        ini.lines.insert(ini.lines.begin() + lastContent + 1, entryLine);
    } else {
        if (!ini.lines.empty() && ini.lines.back().end.empty()) {
            ini.lines.back().end = ini.lineEnd;
        }
        Line header = parseLine("[" + sectionText + "]");
        header.end = ini.lineEnd;
        ini.lines.push_back(header);
        ini.lines.push_back(entryLine);
    }

    std::string bytes = ini.bom ? "\xEF\xBB\xBF" : "";
    for (const Line& line : ini.lines) {
        bytes += line.text;
        bytes += line.end;
    }
    return plat::writeFileAtomic(path, bytes.data(), bytes.size());
}

std::wstring CIniFile::getString(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& def)
{
    return readProfile(section, key, def, kStringBuffer);
}

int CIniFile::getInt(const std::wstring& section, const std::wstring& key, int def)
{
    const std::wstring text = readProfile(section, key, formatString(L"%d", def), kNumberBuffer);
    const long long value = std::stoll(text, nullptr, 10);
    // std::stol on the 32-bit long of the original platform rejects what
    // does not fit an int; long is wider here, so the range is checked.
    if (value < INT_MIN || value > INT_MAX) {
        throw std::out_of_range("stol");
    }
    return int(value);
}

long long CIniFile::getInt64(const std::wstring& section, const std::wstring& key, long long def)
{
    const std::wstring text = readProfile(section, key, formatString(L"%lld", def), kNumberBuffer);
    return std::stoll(text, nullptr, 10);
}

float CIniFile::getFloat(const std::wstring& section, const std::wstring& key, float def)
{
    const std::wstring text = readProfile(section, key, formatString(L"%f", double(def)), kNumberBuffer);
    FixedLocaleScope locale;
    return std::stof(text);
}

bool CIniFile::getBoolean(const std::wstring& section, const std::wstring& key, bool def)
{
    const std::wstring text = readProfile(section, key, def ? L"true" : L"false", kNumberBuffer);
    return compareString(text, std::wstring(L"true"), true) == 0;
}

void CIniFile::setString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    writeProfile(section, key, value);
}

void CIniFile::setInt(const std::wstring& section, const std::wstring& key, int value)
{
    writeProfile(section, key, formatString(L"%d", value));
}

void CIniFile::setInt64(const std::wstring& section, const std::wstring& key, long long value)
{
    writeProfile(section, key, formatString(L"%lld", value));
}

void CIniFile::setFloat(const std::wstring& section, const std::wstring& key, float value)
{
    writeProfile(section, key, formatString(L"%f", double(value)));
}

void CIniFile::setBoolean(const std::wstring& section, const std::wstring& key, bool value)
{
    writeProfile(section, key, value ? L"true" : L"false");
}
