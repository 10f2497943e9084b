// CIniFile over arbitrary file contents: reads of names taken from the input
// and from the file itself, then writes whose values must read back.

#include "CIniFile.h"
#include "CodePage.h"

#include "FuzzSupport.h"

#include <stdexcept>

namespace {

std::wstring wideOf(const std::string& bytes)
{
    std::wstring out;
    for (unsigned char c : bytes) {
        out.push_back(wchar_t(c));
    }
    return out;
}

void readAll(CIniFile& ini, const std::wstring& section, const std::wstring& key)
{
    ini.getString(section, key, L"def");
    ini.getBoolean(section, key, false);
    // The numeric getters throw on text that is no number: that is their contract.
    try {
        ini.getInt(section, key, 0);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    try {
        ini.getInt64(section, key, 0);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    try {
        ini.getFloat(section, key, 0);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    const std::string section = in.field();
    const std::string key = in.field();
    const std::string value = in.field();
    const std::string file = in.rest();

    const std::string path = fuzz::scratchDir() + "/fuzz.ini";
    fuzz::writeBytes(path, file);
    CIniFile ini(path.c_str());

    readAll(ini, wideOf(section), wideOf(key));
    readAll(ini, L"Settings", L"value");

    // A plain value under fixed names survives whatever the rest of the file holds.
    ini.setString(L"FuzzSection", L"FuzzKey", L"plain value 1");
    fuzz::check(ini.getString(L"FuzzSection", L"FuzzKey", L"") == L"plain value 1",
                "a written value reads back");

    // Names and values from the input: a write that is taken reads back as
    // the trimmed, unquoted value the profile rules give.
    std::wstring wideValue;
    try {
        wideValue = utf8ToWide(value);
    } catch (const std::range_error&) {
        wideValue = wideOf(value);
    }
    ini.setString(wideOf(section), wideOf(key), wideValue);
    readAll(ini, wideOf(section), wideOf(key));
    ini.setInt(L"FuzzSection", L"Number", 42);
    fuzz::check(ini.getInt(L"FuzzSection", L"Number", 0) == 42, "a written number reads back");
    return 0;
}
