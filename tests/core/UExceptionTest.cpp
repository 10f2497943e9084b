// The foundation's exception and the scope guard.

#include "ScopeGuard.h"
#include "UException.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Catches: a message line written when there is none, a missing line end.
TEST(UExceptionTest, ToStringWithAndWithoutMessage)
{
    // Each row pairs an exception with the exact text toString must produce. The message line is
    // present only when the message is non-empty, whether it came in as a wide string or as a
    // QString. The line number, even a negative one, is printed unchanged inside the parentheses.
    const struct
    {
        const char* name;
        UException exception;
        std::wstring expected;
    } cases[] = {
        {"no message", UException("x != y", "a.cpp", 12),
         L"exception\r\nfile: a.cpp(12)\r\nexpress: x != y\r\n"},
        {"wide message", UException("p", std::wstring(L"bad \u4F60"), "b.cpp", 3),
         L"exception\r\nfile: b.cpp(3)\r\nexpress: p\r\nmessage: bad \u4F60\r\n"},
        {"Qt message", UException("q", QStringLiteral("from Qt \u597D"), "c.cpp", -4),
         L"exception\r\nfile: c.cpp(-4)\r\nexpress: q\r\nmessage: from Qt \u597D\r\n"},
        {"empty wide message", UException("e", std::wstring(), "d.cpp", 0),
         L"exception\r\nfile: d.cpp(0)\r\nexpress: e\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.exception.toString(), c.expected) << c.name;
    }
}

// The narrow file name is converted to a wide string when the exception is built; getFile and
// toString both return the converted form.
TEST(UExceptionTest, GbkFileNameAndGetters)
{
    const UException e("check", std::wstring(L"msg"), "\xC4\xE3\xBA\xC3.cpp", 7);
    EXPECT_EQ(e.getFile(), L"\u4F60\u597D.cpp");
    EXPECT_EQ(e.getLine(), 7);
    EXPECT_EQ(e.getMessage(), L"msg");
    EXPECT_NE(e.toString().find(L"file: \u4F60\u597D.cpp(7)"), std::wstring::npos);
}

TEST(UExceptionTest, BadGbkPropagatesTheConversionError)
{
    // A file name the conversion cannot decode makes the conversion's std::range_error escape the
    // constructor.
    EXPECT_THROW(UException("x", "\xC4", 1), std::range_error);
}

// Passing only if the throw lands in the std::exception handler proves the type derives from
// std::exception.
TEST(UExceptionTest, IsCaughtAsStdException)
{
    try {
        throw UException("a", "b.cpp", 1);
    } catch (const std::exception&) {
        SUCCEED();
        return;
    }
    FAIL() << "UException is not a std::exception";
}

// Catches: an action skipped when an exception leaves the scope, or run twice.
TEST(ScopeGuardTest, RunsOnceOnReturnAndOnException)
{
    // The action captures this counter by reference, so each run of the guard is counted here.
    int runs = 0;
    {
        ScopeGuard guard([&] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);

    runs = 0;
    try {
        ScopeGuard guard([&] { ++runs; });
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardTest, GuardsRunInReverseOrder)
{
    std::vector<int> order;
    {
        // Locals are destroyed in reverse order of declaration, so the second guard's action runs
        // first.
        ScopeGuard first([&] { order.push_back(1); });
        ScopeGuard second([&] { order.push_back(2); });
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(ScopeGuardTest, EmptyActionDoesNothing)
{
    // Calling an empty std::function would throw std::bad_function_call, so this passes only if
    // the guard skips or absorbs an empty action.
    EXPECT_NO_THROW({ ScopeGuard guard{std::function<void()>()}; });
}

} // namespace
