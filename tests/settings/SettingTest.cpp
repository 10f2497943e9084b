// CSetting: the read-write INI store of a deliverable.

#include "CSetting.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// CSetting is used only through static calls, so one store is shared by every test in the process.
// Releasing first closes it, whatever an earlier test left open; while it is closed, every getter
// must hand back the caller's default.
TEST(Setting, ClosedStoreGivesDefaultsAndIgnoresWrites)
{
    CSetting::release();
    EXPECT_FALSE(CSetting::isOpen());
    EXPECT_EQ(CSetting::getInt("common", "online", 5), 5);
    EXPECT_EQ(CSetting::getString("a", "b", "def"), QStringLiteral("def"));
    // A write while closed must not be kept anywhere that a later read could see.
    CSetting::setValue("a", "b", "ignored");
    EXPECT_EQ(CSetting::getString("a", "b", "def"), QStringLiteral("def"));
}

TEST(Setting, ValuesSurviveReleaseAndReopen)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/config.ini";
    // The file does not exist yet, so every read starts from an empty store.
    CSetting::init(path);
    EXPECT_EQ(CSetting::getInt("common", "online", 0), 0) << "no [common] section";
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is written before the first value";

    // The non-ASCII path checks that text round-trips through the INI file as UTF-8.
    CSetting::setValue("default", "path", QString::fromUtf8("/home/用户/视频"));
    CSetting::setValue("default", "count", 3);
    CSetting::setValue("default", "flag", true);
    CSetting::setValue("default", "ratio", 2.5);
    // 1 << 40 is 1099511627776, well beyond 32 bits, so getInt64 must not pass through an int.
    CSetting::setValue("default", "big", qint64(1) << 40);
    // The second entry holds a comma, which must stay inside one element when the list is written
    // and read back.
    CSetting::setValue("default", "history", QStringList{"a.swf", "b, c.swf"});
    // Only after release are the pending values expected on disk, as the raw read below checks.
    CSetting::release();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("[default]"));
    EXPECT_TRUE(text.contains("path="));

    CSetting::init(path);
    EXPECT_EQ(CSetting::getString("default", "path", ""), QString::fromUtf8("/home/用户/视频"));
    EXPECT_EQ(CSetting::getInt("default", "count", 0), 3);
    EXPECT_TRUE(CSetting::getBoolean("default", "flag", false));
    EXPECT_FLOAT_EQ(CSetting::getFloat("default", "ratio", 0), 2.5f);
    EXPECT_EQ(CSetting::getInt64("default", "big", 0), qint64(1) << 40);
    EXPECT_EQ(CSetting::getStringList("default", "history", {}), (QStringList{"a.swf", "b, c.swf"}));
    // The default 9 applies only to a missing key; a present key that holds no number converts to
    // 0.
    EXPECT_EQ(CSetting::getInt("default", "path", 9), 0) << "no number: the conversion's zero";
    CSetting::release();
}

// Fault: config.ini holds account values and was readable by everyone.
TEST(Setting, FileIsPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/config.ini";
    CSetting::init(path);
    CSetting::setValue("user", "token", "secret");
    // refresh() must put the file on disk, because stat is expected to succeed right after it.
    CSetting::refresh();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Changing the value and releasing rewrites the file, which must not reset its mode to the
    // default.
    CSetting::setValue("user", "token", "changed");
    CSetting::release();
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "rewriting keeps the mode";
}

TEST(Setting, SecondInitWritesPendingValuesToTheFirstFile)
{
    QTemporaryDir dir;
    const QString first = dir.path() + "/first.ini";
    const QString second = dir.path() + "/second.ini";
    CSetting::init(first);
    // This value is still pending when init switches files, and it must land in the first file,
    // not the second.
    CSetting::setValue("g", "k", "one");
    CSetting::init(second);
    EXPECT_EQ(CSetting::path(), second);
    EXPECT_EQ(CSetting::getString("g", "k", "none"), QStringLiteral("none"));
    CSetting::setValue("g", "k", "two");
    CSetting::release();
    // QSettings reads both files directly after release, independent of CSetting's own state.
    QSettings a(first, QSettings::IniFormat);
    QSettings b(second, QSettings::IniFormat);
    EXPECT_EQ(a.value("g/k").toString(), QStringLiteral("one"));
    EXPECT_EQ(b.value("g/k").toString(), QStringLiteral("two"));
}
