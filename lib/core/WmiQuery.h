#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// The device query of the account service, in the shape of a minimal WMI
// client. This platform has no WMI: the connection always succeeds and the
// class "Win32_DiskDrive" is answered from the machine's disk identifier
// (one drive, index 0). Queries of other classes fail.

// One property value as the query hands it over: nothing, a 32-bit number, a
// text or a 64-bit number.
using WmiValue = std::variant<std::monostate, std::uint32_t, std::wstring, std::uint64_t>;

struct DiskDriveInfo
{
    int index = 0;
    std::wstring pnpDeviceId;
    std::wstring name;
};

// Appends the value as text (numbers as unsigned decimals, a 64-bit value by
// its low 32 bits), nothing for an empty value; the value is cleared.
void appendVariant(WmiValue& value, std::vector<std::wstring>& out);

class CWmiQuery
{
public:
    CWmiQuery();
    // Where the machine's identity is read; tests point it at a fixture tree.
    explicit CWmiQuery(const std::wstring& systemRoot);
    virtual ~CWmiQuery();

    bool init();
    bool query(const wchar_t* wql, const wchar_t* property, std::vector<std::wstring>& out);
    bool query(const wchar_t* wql, const std::vector<const wchar_t*>& properties,
               std::vector<std::wstring>& out);
    bool queryDiskDrives(const wchar_t* wql, std::vector<DiskDriveInfo>& out);
    void release();

private:
    struct Object;
    bool runQuery(const wchar_t* wql, std::vector<Object>& objects) const;

    std::wstring m_root;
    bool m_connected = false;
};
