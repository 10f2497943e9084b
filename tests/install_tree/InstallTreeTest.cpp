// The install tree runs in place and may be copied anywhere: its programs and
// libraries must find each other relative to themselves only.

#include "Process.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

bool isElf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\177ELF");
}

// Every RPATH and RUNPATH entry of the file's dynamic section, in order.
QStringList searchPaths(const QString& path, bool& readable)
{
    const plat::ProgramResult result = plat::runProgram(
        QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), path}, 30000);
    readable = result.finished && result.exitCode == 0;
    static const QRegularExpression entry(
        QStringLiteral(R"(\((?:RPATH|RUNPATH)\)\s+Library r\w*path: \[(.*)\])"));
    QStringList paths;
    auto matches = entry.globalMatch(QString::fromLocal8Bit(result.output));
    while (matches.hasNext()) {
        paths += matches.next().captured(1).split(QLatin1Char(':'));
    }
    return paths;
}

// Fault: a deliverable that carries the absolute build folder in its search
// path; a copied tree then loads whatever stands under that old path (a
// planted libcrypto, say) before the system's.
TEST(InstallTree, EveryDeliverableSearchesOnlyBesideItself)
{
    QSet<QString> files;
    for (const QString& named :
         QStringLiteral(TORVANE_DELIVERABLES).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        ASSERT_TRUE(QFileInfo(named).isFile()) << named.toStdString();
        files.insert(QFileInfo(named).canonicalFilePath());
    }
    // Whatever else the tree holds that the loader reads counts as well.
    QDirIterator it(QStringLiteral(TORVANE_DIST_TREE), QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isElf(path)) {
            files.insert(QFileInfo(path).canonicalFilePath());
        }
    }
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files) {
        bool readable = false;
        const QStringList paths = searchPaths(file, readable);
        ASSERT_TRUE(readable) << "readelf failed on " << file.toStdString();
        for (const QString& entry : paths) {
            EXPECT_EQ(entry, QStringLiteral("$ORIGIN")) << file.toStdString();
        }
    }
}

} // namespace
