// The repair tool's files survive the tool being killed (SIGKILL) while it
// writes them: after each of 20 kills items.json is a whole list holding
// every site the tool had saved, cache.ini holds every value it had set, no
// damaged copy was put aside, and the next start goes on from there.

#include "KillAfterLines.h"
#include "PreviewFixture.h"

#include "QGlobal.h"
#include "QPreviews.h"

#include "JsonUtil.h"

#include <QFile>
#include <QSettings>
#include <QSet>

#include <random>

namespace {

using RepairToolKillTest = PreviewFixture;

QSet<QString> savedTitles(const QString& path, bool& whole)
{
    QSet<QString> titles;
    QFile file(path);
    Json::Value root;
    whole = file.open(QIODevice::ReadOnly) && jsonx::parse(file.readAll(), root, false) && root.isArray();
    for (Json::ArrayIndex i = 0; whole && i < root.size(); ++i) {
        titles.insert(QPreviews::titleOf(root[i]));
    }
    return titles;
}

TEST_F(RepairToolKillTest, KilledWhileWritingLosesNothingSavedAndDamagesNothing)
{
    const QString cachePath = QGlobal::dataPath() + QStringLiteral("/cache.ini");
    QFile::remove(cachePath);
    std::mt19937 random(28);
    std::uniform_int_distribution<int> writesBeforeKill(1, 5);
    long next = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        const int wanted = writesBeforeKill(random);
        const testenv::KilledRun run =
            testenv::killAfterLines(QStringLiteral(REPAIR_TOOL_WRITER), {QString::number(next)}, wanted);
        ASSERT_TRUE(run.started && run.ended);
        const QList<QByteArray>& lines = run.lines;
        ASSERT_GE(lines.size(), wanted) << run.standardError.toStdString();
        const long last = lines.last().toLong();

        bool whole = false;
        const QSet<QString> titles = savedTitles(QPreviews::filePath(), whole);
        ASSERT_TRUE(whole) << "items.json is no whole list";
        EXPECT_FALSE(QFile::exists(QPreviews::damagedPath()));
        QSettings cache(cachePath, QSettings::IniFormat);
        ASSERT_EQ(cache.status(), QSettings::NoError);
        for (long i = 0; i <= last; ++i) {
            EXPECT_TRUE(titles.contains(QStringLiteral("Site %1").arg(i))) << "site " << i;
            EXPECT_EQ(cache.value(QStringLiteral("kill/k%1").arg(i)).toLongLong(), i) << "value " << i;
        }
        // The write in flight may have landed too, nothing beyond it.
        const long stored = cache.value(QStringLiteral("kill/n")).toLongLong();
        EXPECT_GE(stored, last);
        EXPECT_LE(stored, last + 1);
        EXPECT_FALSE(titles.contains(QStringLiteral("Site %1").arg(last + 2)));
        next = last + 1;
    }
}

} // namespace
