#pragma once

#include <string>

// Single values of one INI file, read and written with the semantics of the
// Windows profile functions: section and key match without regard to ASCII
// case, the first match wins, values are trimmed and lose one pair of
// enclosing quotes. Lines end with LF, CRLF or a lone CR; "[]" is a section
// with an empty name. Writes keep comments and every other line with its own
// line end, and go through a temporary file and a rename. Nothing is cached.
class CIniFile
{
public:
    // The narrow path is UTF-8.
    explicit CIniFile(const char* path);
    explicit CIniFile(std::wstring path);
    virtual ~CIniFile();

    // At most 5119 characters come back.
    std::wstring getString(const std::wstring& section, const std::wstring& key, const std::wstring& def);
    // The numeric getters throw std::invalid_argument when the text does not
    // start with a number and std::out_of_range when it does not fit.
    int getInt(const std::wstring& section, const std::wstring& key, int def);
    long long getInt64(const std::wstring& section, const std::wstring& key, long long def);
    float getFloat(const std::wstring& section, const std::wstring& key, float def);
    // True exactly for the text "true" in any case.
    bool getBoolean(const std::wstring& section, const std::wstring& key, bool def);

    void setString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    void setInt(const std::wstring& section, const std::wstring& key, int value);
    void setInt64(const std::wstring& section, const std::wstring& key, long long value);
    void setFloat(const std::wstring& section, const std::wstring& key, float value);
    void setBoolean(const std::wstring& section, const std::wstring& key, bool value);

    const std::wstring& path() const { return m_path; }

private:
    // The profile read: the value or the default, cut to size - 1 characters.
    std::wstring readProfile(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                             size_t size) const;
    bool writeProfile(const std::wstring& section, const std::wstring& key, const std::wstring& value) const;

    std::wstring m_path;
};
