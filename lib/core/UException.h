#pragma once

// The foundation's exception: the failed expression, the source file and line
// and an optional message, rendered for logs by toString().

#include <QString>

#include <exception>
#include <string>

class UException : public std::exception
{
public:
    // express and file are narrow GBK texts; a text that is not valid GBK
    // makes the constructor throw std::range_error("bad conversion").
    UException(const std::string& express, const std::string& file, int line);
    UException(const std::string& express, const std::wstring& message, const std::string& file, int line);
    UException(const std::string& express, const QString& message, const std::string& file, int line);
    ~UException() override;

    // "exception", "file: <file>(<line>)", "express: <express>" and, when there
    // is a message, "message: <message>", each line ended by "\r\n".
    std::wstring toString() const;
    const std::wstring& getFile() const { return m_file; }
    int getLine() const { return m_line; }
    const std::wstring& getMessage() const { return m_message; }

private:
    std::wstring m_express;
    std::wstring m_file;
    std::wstring m_message;
    int m_line;
};
