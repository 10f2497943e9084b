// The command-line parse of QSingleApplication and the one-line form of an
// argument vector that it works on.

#include "AppTestSupport.h"
#include "Process.h"
#include "QSingleApplication.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct TokenCase
{
    const char* name;
    std::string line;
    std::vector<std::string> tokens;
};

class TokenizerTest : public testing::TestWithParam<TokenCase>
{
};

// Catches: a quote kind that does not close the other one, kept quote
// characters, empty tokens from doubled blanks or "", tabs taken as separators.
TEST_P(TokenizerTest, SplitsLikeTheSystem)
{
    EXPECT_EQ(QSingleApplication::parseCommandLine(GetParam().line), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Table, TokenizerTest,
                         testing::Values(TokenCase{"empty", "", {}}, TokenCase{"blanksOnly", "   ", {}},
                                         TokenCase{"plain", "prog -a b", {"prog", "-a", "b"}},
                                         TokenCase{"doubledBlanks", "a  b ", {"a", "b"}},
                                         TokenCase{"doubleQuotes", "\"a b\" c", {"a b", "c"}},
                                         TokenCase{"singleQuotes", "'a b' c", {"a b", "c"}},
                                         TokenCase{"mixedQuotesCloseEachOther", "\"a b' c", {"a b", "c"}},
                                         TokenCase{"emptyQuotes", "a \"\" '' b", {"a", "b"}},
                                         TokenCase{"quotesInsideToken", "-x=a\"b c\"d", {"-x=ab cd"}},
                                         TokenCase{"unclosedQuote", "p \"a b", {"p", "a b"}},
                                         TokenCase{"tabIsNoSeparator", "a\tb c", {"a\tb", "c"}}),
                         [](const testing::TestParamInfo<TokenCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

struct OptionCase
{
    const char* name;
    std::string line;
    std::map<std::string, std::string> options;
};

class OptionTest : public testing::TestWithParam<OptionCase>
{
};

// Catches: dashes or case kept in names, the value cut at a later '=', the
// first of two equal options winning, values lower-cased, non-options taken in.
TEST_P(OptionTest, ParsesOptions)
{
    EXPECT_EQ(QSingleApplication::parseOptions(GetParam().line), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionTest,
    testing::Values(OptionCase{"noOptions", "prog plain word", {}},
                    OptionCase{"doubleDash", "prog --a=b", {{"a", "b"}}},
                    OptionCase{"lastWins", "prog -A=1 -a=2", {{"a", "2"}}},
                    OptionCase{"lastWinsAcrossCase", "prog -LANG=En -lang=de", {{"lang", "de"}}},
                    OptionCase{"valueKeepsCase", "prog -Key=MixedCase", {{"key", "MixedCase"}}},
                    OptionCase{"quotedBlank", "prog \"-Path=C:\\My Files\"", {{"path", "C:\\My Files"}}},
                    OptionCase{"flagWithoutValue", "prog --debug", {{"debug", ""}}},
                    OptionCase{"emptyValue", "prog -debug=", {{"debug", ""}}},
                    OptionCase{"singleQuotedValue", "prog -name='v'", {{"name", "v"}}},
                    OptionCase{"valueWithEquals", "prog -url=http://h/?a=b=c", {{"url", "http://h/?a=b=c"}}},
                    OptionCase{"leadingBackslash", "prog \\Switch", {{"\\switch", ""}}},
                    OptionCase{"backslashProgramPath",
                               "\\\\Server\\Share\\Prog.exe -x",
                               {{"\\\\server\\share\\prog.exe", ""}, {"x", ""}}},
                    OptionCase{"trimmedInsideQuotes", "prog \"\t -t=1\t\"", {{"t", "1"}}},
                    OptionCase{"onlyDashes", "prog ---", {{"", ""}}},
                    OptionCase{"asciiOnlyLowerCase", "prog -\xC3\x84Z=1", {{"\xC3\x84z", "1"}}}),
    [](const testing::TestParamInfo<OptionCase>& testInfo) { return std::string(testInfo.param.name); });

struct JoinCase
{
    const char* name;
    QStringList arguments;
    QString line;
};

class JoinTest : public testing::TestWithParam<JoinCase>
{
};

// Catches: an argument with a blank that the tokenizer would split, an empty
// argument that would vanish without a trace.
TEST_P(JoinTest, JoinsArgumentVector)
{
    EXPECT_EQ(plat::joinCommandLine(GetParam().arguments), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinTest,
    testing::Values(JoinCase{"none", {}, ""}, JoinCase{"programOnly", {"/bin/prog"}, "/bin/prog"},
                    JoinCase{"blank", {"prog", "a b", "c"}, "prog \"a b\" c"},
                    JoinCase{"empty", {"prog", ""}, "prog \"\""},
                    JoinCase{"tabStaysBare", {"prog", "a\tb"}, "prog a\tb"},
                    JoinCase{"option", {"prog", "-Path=C:/My Files"}, "prog \"-Path=C:/My Files\""}),
    [](const testing::TestParamInfo<JoinCase>& testInfo) { return std::string(testInfo.param.name); });

// Catches: options read from the argv that QApplication has already pruned
// (here of -platform), and arguments with blanks split apart.
TEST(CommandLineTest, RealProcessSeesItsRawCommandLine)
{
    const QStringList arguments = {"-mode=args", "-Name=Va lue", "--Flag",   "plain",
                                   "x y",        "-platform",    "offscreen"};
    int exitCode = -1;
    const QStringList lines = apptest::runProbe(arguments, &exitCode);
    ASSERT_EQ(exitCode, 0);

    QStringList expectedArgs = {QStringLiteral("arg ") + apptest::probePath()};
    for (const QString& argument : arguments) {
        expectedArgs.append(QStringLiteral("arg ") + argument);
    }
    QStringList args;
    QStringList options;
    for (const QString& line : lines) {
        (line.startsWith("arg ") ? args : options).append(line);
    }
    EXPECT_EQ(args, expectedArgs);
    EXPECT_EQ(options,
              QStringList({"option flag=", "option mode=args", "option name=Va lue", "option platform="}));
}

} // namespace
