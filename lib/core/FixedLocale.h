#pragma once

// The locale under which the core formats and reads numbers: "C" rules for
// numbers and UTF-8 for multibyte text. QCoreApplication sets the process
// locale from the environment, so the printf and strto* families must not
// read the process locale.

#include <locale.h>

locale_t fixedLocale();

// Makes fixedLocale() the calling thread's locale for the scope's lifetime.
class FixedLocaleScope
{
public:
    FixedLocaleScope() : m_previous(::uselocale(fixedLocale())) {}
    ~FixedLocaleScope() { ::uselocale(m_previous); }
    FixedLocaleScope(const FixedLocaleScope&) = delete;
    FixedLocaleScope& operator=(const FixedLocaleScope&) = delete;

private:
    locale_t m_previous;
};
