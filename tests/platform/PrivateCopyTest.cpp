// Copies of downloaded programs that are checked and run as one and the same
// bytes.

#include "PrivateCopy.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Fault: the digest taken over a path and the path used again later; a file
// renamed over the source in between was what ran.
TEST(PrivateCopy, FileRenamedOverTheSourceLaterChangesNothing)
{
    QTemporaryDir base;
    const QString source = base.path() + "/setup.exe";
    const QByteArray good = QByteArray("#!/bin/sh\necho good\n").repeated(100000);
    ASSERT_TRUE(testenv::writeFile(source, good));
    const QString parent = base.path() + "/stage";

    QString folder;
    {
        plat::PrivateCopy copy;
        QString digest;
        ASSERT_TRUE(copy.create(source, parent, "setup.exe", digest));
        EXPECT_EQ(digest, sha256Of(good));
        EXPECT_EQ(QFileInfo(copy.path()).fileName(), QStringLiteral("setup.exe"));
        folder = QFileInfo(copy.path()).path();
        EXPECT_EQ(QFileInfo(folder).path(), parent);
        EXPECT_EQ(modeOf(parent), mode_t(0700));
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(copy.path()), mode_t(0700));

        const QString evil = base.path() + "/evil";
        ASSERT_TRUE(testenv::writeFile(evil, "#!/bin/sh\necho evil\n"));
        ASSERT_EQ(::rename(QFile::encodeName(evil).constData(), QFile::encodeName(source).constData()), 0);
        EXPECT_EQ(testenv::readFile(copy.path()), good);
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the copy goes with its object";

    QString keptPath;
    {
        plat::PrivateCopy kept;
        QString digest;
        ASSERT_TRUE(kept.create(source, parent, "setup.exe", digest));
        EXPECT_NE(QFileInfo(kept.path()).path(), folder) << "every copy gets a folder of its own";
        kept.keep();
        keptPath = kept.path();
    }
    EXPECT_TRUE(QFileInfo::exists(keptPath));
}

// Fault: a copy of something other than a regular file, a name that leaves
// the folder, or a cancelled copy leaving half a file behind.
TEST(PrivateCopy, RefusesWhatIsNoPlainCopy)
{
    QTemporaryDir base;
    const QString source = base.path() + "/setup.exe";
    ASSERT_TRUE(testenv::writeFile(source, "bytes"));
    const QString parent = base.path() + "/stage";
    const std::atomic<bool> cancelled{true};
    const struct
    {
        const char* what;
        QString source;
        QString name;
        const std::atomic<bool>* cancel;
    } cases[] = {
        {"a folder", base.path(), "x", nullptr},
        {"a missing file", base.path() + "/none", "x", nullptr},
        {"a name with a slash", source, "../x", nullptr},
        {"an empty name", source, "", nullptr},
        {"a cancelled copy", source, "x", &cancelled},
    };
    for (const auto& c : cases) {
        plat::PrivateCopy copy;
        QString digest = "old";
        EXPECT_FALSE(copy.create(c.source, parent, c.name, digest, c.cancel)) << c.what;
        EXPECT_TRUE(digest.isEmpty()) << c.what;
        EXPECT_TRUE(copy.path().isEmpty()) << c.what;
    }
    EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

} // namespace
