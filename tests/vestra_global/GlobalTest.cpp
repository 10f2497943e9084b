// CGlobal, through libVestra.so's exports: folders, log file and settings
// store of one init/release under the test's own HOME.

#include "CGlobal.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Returns only the permission bits of the path, so a folder whose full mode is 040700 compares
// equal to 0700; a failed stat gives 0, which fails that comparison instead of reading an unfilled
// struct.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

// cleanPath drops any trailing slash from XDG_DATA_HOME, so appending "/Quelpin/" gives one
// separator at each join, e.g. "/tmp/h/share/" becomes "/tmp/h/share/Quelpin/".
QString dataHome()
{
    return QDir::cleanPath(QFile::decodeName(std::getenv("XDG_DATA_HOME")));
}

} // namespace

// Holds only while this test runs before any load or init in the process, since release keeps the
// paths (checked at the end of InitAndRelease).
TEST(Global, EmptyBeforeInit)
{
    EXPECT_TRUE(CGlobal::getAppDataPath().isEmpty());
    EXPECT_TRUE(CGlobal::getConfigPath().isEmpty());
    EXPECT_FLOAT_EQ(CGlobal::getScale(), 1.0f);
    EXPECT_FALSE(CGlobal::isCloseWhenDeactivate());
    EXPECT_TRUE(CGlobal::getAppTitle().isEmpty());
}

TEST(Global, InitAndRelease)
{
    // Taken before load because the work path is fixed at init, which the change of folder further
    // down checks.
    const QString work = QDir::currentPath();
    CGlobal::load("Quelpin");
    const QString data = dataHome() + "/Quelpin/";
    EXPECT_EQ(CGlobal::getAppDataPath(), data);
    EXPECT_EQ(CGlobal::getLogPath(), data + "log/");
    EXPECT_EQ(CGlobal::getAvatarPath(), data + "avatar/");
    EXPECT_EQ(CGlobal::getConfigPath(), data + "config.ini");
    // Each of the three folders must exist and be readable, writable and searchable by its owner
    // alone.
    for (const QString& folder :
         {CGlobal::getAppDataPath(), CGlobal::getLogPath(), CGlobal::getAvatarPath()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
    }
    EXPECT_EQ(CGlobal::getHomePath(), QDir::homePath());
    EXPECT_EQ(CGlobal::getDesktopPath(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    EXPECT_EQ(CGlobal::getDocumentsPath(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(CGlobal::getDownloadPath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    EXPECT_EQ(CGlobal::getOutputPath(), CGlobal::getDocumentsPath() + "/Quelpin");
    EXPECT_EQ(CGlobal::getWorkPath(), work + "/");
    // Files beside the programs are found beside libVestra.so (dist/bin).
    const QString bin = QFile::decodeName(std::getenv("TORVANE_BIN_DIR"));
    EXPECT_EQ(QDir(CGlobal::getAppPath()).canonicalPath(), QDir(bin).canonicalPath());
    EXPECT_TRUE(CGlobal::getAppPath().endsWith('/'));
    EXPECT_TRUE(QFileInfo::exists(CGlobal::getAppPath() + "libVestra.so"));

    // The build date is an integer of the form yyyyMMdd, e.g. 20250728; it must read back as a
    // real date no later than today.
    const int build = CGlobal::getBuildDate();
    const QDate date = QDate::fromString(QString::number(build), "yyyyMMdd");
    EXPECT_TRUE(date.isValid()) << build;
    EXPECT_LE(date, QDate::currentDate());

    // The work folder is the one at init, not a later one.
    QTemporaryDir elsewhere;
    // ASSERT so that a failed change of folder stops the test rather than passing by accident.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    EXPECT_EQ(CGlobal::getWorkPath(), work + "/");
    // Restores the folder so that later tests see the same current directory.
    QDir::setCurrent(work);

    // Vestra's logger runs in the log folder and its start record opens the
    // file; release drains and closes it.
    CGlobal::release();
    const QStringList logs = QDir(CGlobal::getLogPath()).entryList({"*.log"}, QDir::Files);
    // Exactly one log file must be left after the single load and release.
    ASSERT_EQ(logs.size(), 1);
    QFile log(CGlobal::getLogPath() + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The file starts with the byte-order mark FF FE, and the remaining bytes are read as UTF-16
    // units, (size - 2) / 2 of them.
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // The start record names the application and its build, e.g. " info::Quelpin started, build
    // 20250728 (", and the text ends with a CRLF line end.
    EXPECT_TRUE(text.contains(QStringLiteral(" info::Quelpin started, build %1 (").arg(build)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\r\n"));

    EXPECT_EQ(CGlobal::getAppDataPath(), data) << "release leaves the paths";
}

TEST(Global, InitUsesTheApplicationName)
{
    // Without a name, init takes the folder name from QCoreApplication::applicationName().
    CGlobal::init();
    EXPECT_EQ(CGlobal::getAppDataPath(), dataHome() + "/" + QCoreApplication::applicationName() + "/");
    CGlobal::release();
}

TEST(Global, Switches)
{
    // A non-ASCII title must come back unchanged.
    CGlobal::setAppTitle(QString::fromUtf8("修复"));
    EXPECT_EQ(CGlobal::getAppTitle(), QString::fromUtf8("修复"));
    CGlobal::setCloseWhenDeactivate(true);
    EXPECT_TRUE(CGlobal::isCloseWhenDeactivate());
    CGlobal::setCloseWhenDeactivate(false);
    EXPECT_FALSE(CGlobal::isCloseWhenDeactivate());
}

TEST(Global, BuildDateTable)
{
    // Inputs follow the "Mmm dd yyyy" layout of C's __DATE__, day padded with a space; an unknown,
    // shortened or misspelled month, or an empty string, gives 0.
    const struct
    {
        const char* text;
        int date;
    } cases[] = {
        {"Jan  1 2024", 20240101}, {"Jul 28 2025", 20250728}, {"Dec 31 1999", 19991231},
        {"Feb 29 2024", 20240229}, {"Foo 1 2024", 0},         {"", 0},
        {"Ja 1 2024", 0},          {"anF 1 2024", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CGlobal::parseBuildDate(c.text), c.date) << c.text;
    }
    // A null pointer also gives 0.
    EXPECT_EQ(CGlobal::parseBuildDate(nullptr), 0);
}
