// The repair tool's per-user folders.

#include "ProgramInfo.h"
#include "QGlobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

// One row of the table for dataPathFor: the application's data location, the application name, the
// key and the path the key should yield.
struct DataPathCase
{
    const char* name;
    QString location;
    QString applicationName;
    QString key;
    QString expected;
};

class DataPathTest : public testing::TestWithParam<DataPathCase>
{
};

// Catches: every occurrence of the application name replaced (it can stand in
// the home folder's name too), or a location without it losing a component.
TEST_P(DataPathTest, ReplacesOnlyTheLastComponent)
{
    // In "plain" the last component equals the application name and becomes the key; in
    // "nameAsPartOfLast" it only contains the name, so the key is appended instead, and an empty
    // key leaves the location as it was.
    const DataPathCase& c = GetParam();
    EXPECT_EQ(QGlobal::dataPathFor(c.location, c.applicationName, c.key), c.expected);
}

// Each row's name becomes the suffix of its test's name, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Table, DataPathTest,
    testing::Values(DataPathCase{"plain", "/home/ann/.local/share/Quelpin", "Quelpin", "torvane_win",
                                 "/home/ann/.local/share/torvane_win"},
                    DataPathCase{"nameInHome", "/home/Quelpin/.local/share/Quelpin", "Quelpin", "torvane_win",
                                 "/home/Quelpin/.local/share/torvane_win"},
                    DataPathCase{"nameAsPartOfLast", "/home/a/.local/share/QuelpinX", "Quelpin",
                                 "torvane_win", "/home/a/.local/share/QuelpinX/torvane_win"},
                    DataPathCase{"caseMatters", "/home/a/.local/share/quelpin", "Quelpin", "torvane_win",
                                 "/home/a/.local/share/quelpin/torvane_win"},
                    DataPathCase{"noApplicationName", "/home/a/.local/share", "", "torvane_win",
                                 "/home/a/.local/share/torvane_win"},
                    DataPathCase{"emptyKey", "/home/a/.local/share/Quelpin", "Quelpin", "",
                                 "/home/a/.local/share/Quelpin"}),
    [](const testing::TestParamInfo<DataPathCase>& testInfo) { return std::string(testInfo.param.name); });

// One start situation for QGlobal::init: where the home folder lies and whether its data folder
// exists yet.
struct InitCase
{
    const char* name;
    QString homeFolder; // below a fresh temporary folder; the application name is appended
    bool withDataHome;  // whether ~/.local/share exists before
};

// SetUp saves HOME, XDG_DATA_HOME and the working folder, and TearDown restores them, because each
// test changes all three for the whole process and later tests would inherit them.
class QGlobalInitTest : public testing::TestWithParam<InitCase>
{
protected:
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_oldCwd = QDir::currentPath();
    }
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
        QDir::setCurrent(m_oldCwd);
    }

    QByteArray m_oldHome;
    QByteArray m_oldDataHome;
    QString m_oldCwd;
};

// Catches: a one-level mkdir that fails on a fresh account, folders other
// users could enter, the program folder taken from the working folder.
TEST_P(QGlobalInitTest, CreatesPrivateFolders)
{
    const InitCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // With "/" the home folder is named exactly like the application; with "/x" its name merely
    // ends with the application name.
    const QString home = root.path() + c.homeFolder + QCoreApplication::applicationName();
    ASSERT_TRUE(QDir().mkpath(home));
    if (c.withDataHome) {
        ASSERT_TRUE(QDir().mkpath(home + "/.local/share"));
    }
    qputenv("HOME", QFile::encodeName(home));
    // Without XDG_DATA_HOME the data location is taken below HOME, at ~/.local/share.
    qunsetenv("XDG_DATA_HOME");
    // Started from elsewhere: the program folder must not follow.
    QDir::setCurrent(root.path());

    // The second round runs init over folders that already exist; it must neither fail nor yield
    // other paths.
    for (int round = 0; round < 2; ++round) {
        QGlobal::init();
        const QString data = home + "/.local/share/torvane_win";
        EXPECT_EQ(QGlobal::appKey(), "torvane_win");
        EXPECT_EQ(QGlobal::dataPath(), data);
        EXPECT_EQ(QGlobal::imgPath(), data + "/img");
        EXPECT_EQ(QGlobal::logPath(), data + "/log/");
        // The program folder comes from the binary's location, so changing the working folder
        // above must not change it.
        EXPECT_EQ(QGlobal::appPath(), plat::moduleDir());
        // The data folder and both its subfolders must exist as folders with mode 0700, so only
        // the owner can enter them.
        for (const QString& dir : {data, data + "/img", data + "/log"}) {
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &info), 0) << dir.toStdString();
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u) << dir.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QGlobalInitTest,
                         testing::Values(InitCase{"homeNamedLikeTheApplication", "/", true},
                                         InitCase{"missingLocalShare", "/fresh/", false},
                                         InitCase{"missingAndNamedLikeTheApplication", "/x", false}),
                         [](const testing::TestParamInfo<InitCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
