// CIniFile: single values of one INI file with the profile-function rules.

#include "CIniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

// Each test gets its own temporary folder with test.ini inside, and ini() builds a new CIniFile on
// that path at every call.
class IniFileTest : public ::testing::Test
{
protected:
    void write(const QByteArray& text)
    {
        QFile file(path());
        // A failing ASSERT in this void helper ends only the helper, not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray read() const
    {
        QFile file(path());
        // "<missing>" makes a comparison with expected file content fail visibly when the file
        // cannot be opened.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString path() const { return m_dir.path() + "/test.ini"; }
    CIniFile ini() const { return CIniFile(path().toStdWString()); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(IniFileTest, GetBooleanTable)
{
    // Only "true" in any case, after trimming blanks and removing quotes, counts as true. "1",
    // "yes" and a present empty value give false even when the default is true; only the absent
    // key x returns the default.
    write("[s]\na=true\nb=TRUE\nc=True\nd=1\ne=yes\nf=  true  \ng=\"true\"\nh=\n");
    CIniFile file = ini();
    const struct
    {
        const wchar_t* key;
        bool def;
        bool expected;
    } cases[] = {
        {L"a", false, true}, {L"b", false, true},  {L"c", false, true}, {L"d", true, false},
        {L"e", true, false}, {L"f", false, true},  {L"g", false, true}, {L"h", true, false},
        {L"x", true, true},  {L"x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file.getBoolean(L"s", c.key, c.def), c.expected) << c.key;
    }
}

TEST_F(IniFileTest, GetIntTable)
{
    // Leading digits are parsed and the rest ignored, so "12abc" gives 12 and "0x10" gives 0.
    // 2147483648 is INT_MAX + 1, out of range for getInt but read by getInt64.
    write("[s]\nn=42\nneg=-17\nmixed=12abc\nspaced=  7  \nword=abc\nempty=\nbig=2147483648\nhex=0x10\n");
    CIniFile file = ini();
    EXPECT_EQ(file.getInt(L"s", L"missing", -5), -5);
    EXPECT_EQ(file.getInt(L"s", L"n", 0), 42);
    EXPECT_EQ(file.getInt(L"s", L"neg", 0), -17);
    EXPECT_EQ(file.getInt(L"s", L"mixed", 0), 12);
    EXPECT_EQ(file.getInt(L"s", L"spaced", 0), 7);
    EXPECT_EQ(file.getInt(L"s", L"hex", 0), 0) << "base 10 only";
    EXPECT_THROW(file.getInt(L"s", L"word", 0), std::invalid_argument);
    EXPECT_THROW(file.getInt(L"s", L"empty", 0), std::invalid_argument)
        << "a present empty value is no number";
    // Fault: with a 64-bit long a value beyond int came back cut instead of
    // failing as on the 32-bit long of the original platform.
    EXPECT_THROW(file.getInt(L"s", L"big", 0), std::out_of_range);
    EXPECT_EQ(file.getInt64(L"s", L"big", 0), 2147483648LL);
}

TEST_F(IniFileTest, GetFloatTable)
{
    write("[s]\nf=1.25\ne=1e3\nw=x\n");
    CIniFile file = ini();
    // The default travels as six-decimal text, so 0.1234567 comes back as 0.123457.
    EXPECT_FLOAT_EQ(file.getFloat(L"s", L"missing", 0.1234567f), 0.123457f)
        << "the default passes as %f text";
    EXPECT_FLOAT_EQ(file.getFloat(L"s", L"f", 0), 1.25f);
    EXPECT_FLOAT_EQ(file.getFloat(L"s", L"e", 0), 1000.0f);
    EXPECT_THROW(file.getFloat(L"s", L"w", 0), std::invalid_argument);
}

TEST_F(IniFileTest, GetStringRules)
{
    // The blanks around "Key = spaced value" are trimmed. Keys and sections match
    // case-insensitively, and the first match wins among duplicates, so the second key and the
    // second [main] are never read. The unclosed quote of half is kept.
    write("; comment=1\n"
          "[Main]\n"
          "Key = spaced value  \n"
          "quoted=\"  inner  \"\n"
          "single='x'\n"
          "half=\"x\n"
          "key=second of the same name\n"
          "[main]\n"
          "key=other section of the same name\n"
          "[Other]\n"
          "key=other\n");
    CIniFile file = ini();
    EXPECT_EQ(file.getString(L"main", L"KEY", L"def"), L"spaced value") << "case-insensitive, first match";
    EXPECT_EQ(file.getString(L"MAIN", L"quoted", L"def"), L"  inner  ");
    EXPECT_EQ(file.getString(L"Main", L"single", L"def"), L"x");
    EXPECT_EQ(file.getString(L"Main", L"half", L"def"), L"\"x");
    EXPECT_EQ(file.getString(L"other", L"key", L"def"), L"other");
    EXPECT_EQ(file.getString(L"none", L"key", L"def  "), L"def") << "trailing blanks of the default go";
    // The comment line before the first section is never taken as a key.
    EXPECT_EQ(file.getString(L"Main", L"; comment", L"def"), L"def");
    EXPECT_EQ(CIniFile(m_dir.path().toStdWString() + L"/missing.ini").getString(L"a", L"b", L"d"), L"d");
}

TEST_F(IniFileTest, LongValuesAreCut)
{
    // 6000 characters are cut to 5119. The CJK line has 18000 UTF-8 bytes but is still cut to 5119
    // characters.
    write("[s]\nlong=" + QByteArray(6000, 'a') + "\nwide=" + QString(6000, QChar(0x4E2D)).toUtf8() + "\n");
    CIniFile file = ini();
    EXPECT_EQ(file.getString(L"s", L"long", L""), std::wstring(5119, L'a'));
    EXPECT_EQ(file.getString(L"s", L"wide", L""), std::wstring(5119, L'\u4E2D')) << "characters, not bytes";
}

TEST_F(IniFileTest, SetThenGetKeepsOtherLines)
{
    // The file uses CRLF, and lines added to it use CRLF too.
    write("; top comment\r\n"
          "[first]\r\n"
          "a=1\r\n"
          "# hash comment\r\n"
          "b=2\r\n"
          "\r\n"
          "[second]\r\n"
          "c=3\r\n");
    CIniFile file = ini();
    file.setInt(L"FIRST", L"B", 20);
    file.setString(L"first", L"new", L"值");
    file.setBoolean(L"third", L"flag", true);
    file.setFloat(L"second", L"f", 0.5f);
    file.setInt64(L"second", L"max", LLONG_MAX);
    // The existing b line is replaced in place and takes the setter's spelling "B". new goes after
    // the last key of [first], before the blank line. [second] gets f and max at its end, and the
    // missing [third] is appended at the end of the file. setFloat writes six decimals.
    EXPECT_EQ(read(), QByteArray("; top comment\r\n"
                                 "[first]\r\n"
                                 "a=1\r\n"
                                 "# hash comment\r\n"
                                 "B=20\r\n"
                                 "new=\xE5\x80\xBC\r\n"
                                 "\r\n"
                                 "[second]\r\n"
                                 "c=3\r\n"
                                 "f=0.500000\r\n"
                                 "max=9223372036854775807\r\n"
                                 "[third]\r\n"
                                 "flag=true\r\n"));
    EXPECT_EQ(file.getInt(L"first", L"b", 0), 20);
    EXPECT_EQ(file.getString(L"first", L"NEW", L""), L"值");
    EXPECT_TRUE(file.getBoolean(L"third", L"flag", false));
    EXPECT_EQ(file.getInt64(L"second", L"max", 0), LLONG_MAX);
    EXPECT_FLOAT_EQ(file.getFloat(L"second", L"f", 0), 0.5f);
}

TEST_F(IniFileTest, FirstSetterCreatesTheFile)
{
    CIniFile file = ini();
    // With no file, the getter gives the default. The first setter creates the file with LF line
    // ends.
    EXPECT_EQ(file.getInt(L"s", L"n", 3), 3);
    file.setInt(L"s", L"n", -8);
    EXPECT_EQ(read(), QByteArray("[s]\nn=-8\n"));
    EXPECT_EQ(file.getInt(L"s", L"n", 3), -8);
    // The narrow-path constructor with a UTF-8 path reaches the same file.
    CIniFile narrow(path().toUtf8().constData());
    EXPECT_EQ(narrow.getInt(L"s", L"n", 3), -8);
}

// Fault: a value with a line break wrote extra keys into the file.
TEST_F(IniFileTest, LineBreaksCannotAddLines)
{
    write("[s]\nadmin=false\n");
    CIniFile file = ini();
    // A value with a line break, a section holding "]\n[" and a key holding '=' are each dropped
    // whole, so the file keeps its single line.
    file.setString(L"s", L"name", L"x\nadmin=true");
    file.setString(L"s]\n[t", L"k", L"v");
    file.setString(L"s", L"k=v", L"v");
    EXPECT_EQ(read(), QByteArray("[s]\nadmin=false\n"));
    EXPECT_FALSE(file.getBoolean(L"s", L"admin", false));
}

TEST_F(IniFileTest, MissingFolderLosesTheValueQuietly)
{
    CIniFile file(m_dir.path().toStdWString() + L"/no/such/dir.ini");
    // The write to a missing folder fails without an error, and the following read gives the
    // default.
    file.setInt(L"s", L"n", 1);
    EXPECT_EQ(file.getInt(L"s", L"n", 5), 5);
}

// Fault: lines ended by a lone CR ran together into one line, so nothing
// after the first line could be read. Every line keeps its own end when
// another line is written.
TEST_F(IniFileTest, LineEndsOfEveryKind)
{
    const struct
    {
        const char* name;
        QByteArray before;
        QByteArray after; // after setting s/b and adding t/c
    } cases[] = {
        {"LF", "[s]\na=1\nb=2\n", "[s]\na=1\nb=20\n[t]\nc=3\n"},
        {"CRLF", "[s]\r\na=1\r\nb=2\r\n", "[s]\r\na=1\r\nb=20\r\n[t]\r\nc=3\r\n"},
        {"CR", "[s]\ra=1\rb=2\r", "[s]\ra=1\rb=20\r[t]\rc=3\r"},
        {"CRLF with a lone CR", "[s]\r\na=1\rb=2\r\n", "[s]\r\na=1\rb=20\r\n[t]\r\nc=3\r\n"},
        {"CR, unterminated", "[s]\ra=1\rb=2", "[s]\ra=1\rb=20\r[t]\rc=3\r"},
    };
    for (const auto& c : cases) {
        // Every case rewrites the same path and uses a new CIniFile. In each, b is changed in
        // place and section t with key c is appended.
        write(c.before);
        CIniFile file = ini();
        EXPECT_EQ(file.getInt(L"s", L"a", 0), 1) << c.name;
        EXPECT_EQ(file.getInt(L"s", L"b", 0), 2) << c.name;
        file.setInt(L"s", L"b", 20);
        file.setInt(L"t", L"c", 3);
        EXPECT_EQ(read(), c.after) << c.name;
        EXPECT_EQ(file.getInt(L"t", L"c", 0), 3) << c.name;
    }
}

// A key added to the section of an unterminated last line leaves the file
// unterminated, whatever its line ends.
TEST_F(IniFileTest, NewKeyAfterUnterminatedLastLine)
{
    write("[s]\r\na=1");
    CIniFile file = ini();
    file.setInt(L"s", L"b", 2);
    // b goes after the unterminated a=1 with a CRLF between them, and nothing follows b=2.
    EXPECT_EQ(read(), QByteArray("[s]\r\na=1\r\nb=2"));
}

// Fault: a section written "[]" could not be read at all.
TEST_F(IniFileTest, EmptySectionName)
{
    write("k=outside\n[]\nk=empty\n[s]\nk=named\n");
    CIniFile file = ini();
    // "k=outside" before any section is not found under the empty section name.
    EXPECT_EQ(file.getString(L"", L"k", L"def"), L"empty");
    EXPECT_EQ(file.getString(L"s", L"k", L"def"), L"named");
}

// Fault: a key starting with ';' or '[' was written as a comment or a section
// header, could never be read back, and every write appended another copy.
TEST_F(IniFileTest, KeysThatWouldNotReadBackAreRefused)
{
    write("[s]\nadmin=false\n");
    CIniFile file = ini();
    // Keys whose first non-blank character is ';' or '[' are refused. Each is set twice to show
    // that no copy is appended.
    for (const wchar_t* key : {L";k", L"  ;k", L"[Other]", L"[k", L" [k"}) {
        file.setString(L"s", key, L"x");
        file.setString(L"s", key, L"x");
        EXPECT_EQ(read(), QByteArray("[s]\nadmin=false\n")) << QString::fromWCharArray(key).toStdString();
    }
    EXPECT_EQ(file.getString(L"Other", L"admin", L"none"), L"none");
    // ';' and '[' later in the key are accepted and read back.
    file.setString(L"s", L"k;[", L"x");
    EXPECT_EQ(file.getString(L"s", L"k;[", L""), L"x") << "only the first character matters";
}
