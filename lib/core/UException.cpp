/*
 * Builds the exception's wide fields from narrow GBK inputs or a wide message, and renders them as
 * multi-line log text.
 */
#include "UException.h"

#include "CodePage.h"

UException::UException(const std::string& express, const std::string& file, int line)
    : m_express(gbkToWide(express)), m_file(gbkToWide(file)), m_line(line)
{
}

UException::UException(const std::string& express, const std::wstring& message, const std::string& file,
                       int line)
    : m_express(gbkToWide(express)), m_file(gbkToWide(file)), m_message(message), m_line(line)
{
}

// The QString message is taken in its std::wstring form; express and file still go through
// gbkToWide.
UException::UException(const std::string& express, const QString& message, const std::string& file, int line)
    : m_express(gbkToWide(express)), m_file(gbkToWide(file)), m_message(message.toStdWString()), m_line(line)
{
}

UException::~UException() = default;

std::wstring UException::toString() const
{
    std::wstring text = L"exception\r\n";
    text += L"file: " + m_file + L"(" + std::to_wstring(m_line) + L")\r\n";
    text += L"express: " + m_express + L"\r\n";
    // Only the first constructor leaves m_message empty, so only its exceptions lack the message
    // line.
    if (!m_message.empty()) {
        text += L"message: " + m_message + L"\r\n";
    }
    return text;
}
