// The install page on the real check-and-repair thread, with its pauses cut
// short, on an emulated machine of its own.

#include "PageFixture.h"

#include "QCheckItem.h"
#include "QInstallThreadWorker.h"
#include "QMessageList.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <MachineRoot.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr int kDeadlineMs = 60000;

const QStringList kCheckTexts = {
    QStringLiteral("正在检查Flash插件是否已安装"), QStringLiteral("正在检查Flash插件是否成功加载"),
    QStringLiteral("正在检查Flash插件的版本号"),   QStringLiteral("正在检查是否存在更新版本的Flash插件"),
    QStringLiteral("正在重新加载Flash设置"),       QStringLiteral("正在检查Flash插件是否成功加载到浏览器"),
};

// A fresh 64-bit machine in a folder of its own.
class InstallPageEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        prepareRepairToolUi();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("TORVANE_MACHINE_ROOT", QFile::encodeName(m_dir.path() + "/machine"));
        qputenv("TORVANE_MACHINE_ARCH", "x64");
        qunsetenv("TORVANE_REGSVR_PROGRAM");
    }
    void TearDown() override { qunsetenv("TORVANE_MACHINE_ARCH"); }

    // A page on the real worker whose pauses last as long as `pauseMs` says.
    std::unique_ptr<QInstallPage> makePage()
    {
        auto worker = std::make_unique<QInstallThreadWorker>();
        worker->engine().setPauseHook([this](int) { return m_pauseMs.load(); });
        return std::make_unique<QInstallPage>(nullptr, std::move(worker));
    }

    static int pageOf(QInstallPage& page)
    {
        return page.findChild<QStackedWidget*>("stackedWidget")->currentIndex();
    }
    static bool waitForPage(QInstallPage& page, int index)
    {
        return QTest::qWaitFor([&] { return pageOf(page) == index; }, kDeadlineMs);
    }
    static void click(QInstallPage& page, const char* name) { page.findChild<QPushButton*>(name)->click(); }
    static QStringList rowStatuses(QInstallPage& page)
    {
        auto* list = page.findChild<QMessageList*>();
        QStringList statuses;
        for (int i = 0; i < list->count(); ++i) {
            statuses << list->item(i)->findChild<QLabel*>("ItemText")->property("status").toString();
        }
        return statuses;
    }
    static QStringList rowTexts(QInstallPage& page)
    {
        auto* list = page.findChild<QMessageList*>();
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts << list->item(i)->findChild<QLabel*>("ItemText")->text();
        }
        return texts;
    }
    static QStringList kindStatuses(QInstallPage& page)
    {
        QStringList texts;
        for (const KindRow& row : kKindRows) {
            texts << page.findChild<QLabel*>(row.status)->text();
        }
        return texts;
    }

    std::atomic<int> m_pauseMs{0};

private:
    QTemporaryDir m_dir;
};

// Fault caught: any break on the road from the page to the thread and back:
// signals not crossing threads, the model read before the scan ended, kinds
// lost on the way to the repair, or a repair that a second scan does not see.
TEST_F(InstallPageEngineTest, ScanRepairAllAndScanAgainGivesSixNormalRows)
{
    auto page = makePage();

    click(*page, "btnRepairFlash");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageInfo));
    EXPECT_EQ(rowTexts(*page), kCheckTexts);
    EXPECT_EQ(rowStatuses(*page), (QStringList{"error", "error", "error", "normal", "error", "error"}));
    EXPECT_EQ(kindStatuses(*page), (QStringList{"未安装", "未安装", "未安装"}));

    for (const KindRow& row : kKindRows) {
        page->findChild<QCheckBox*>(row.checkBox)->setChecked(true);
    }
    click(*page, "btnRepairNow");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageFinished));
    EXPECT_EQ(page->findChild<QLabel*>("labelText611")->text(), QStringLiteral("恭喜你，修复已完成！"));
    EXPECT_EQ(page->findChild<QLabel*>("labelRepairProgress")->text(), QStringLiteral("80%"));

    click(*page, "btnBack");
    click(*page, "btnRepairFlash");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageInfo));
    EXPECT_EQ(rowTexts(*page), kCheckTexts);
    EXPECT_EQ(rowStatuses(*page), QStringList({"normal", "normal", "normal", "normal", "normal", "normal"}));
    EXPECT_EQ(kindStatuses(*page),
              QStringList({"已安装：34.0.0.242", "已安装：34.0.0.242", "已安装：34.0.0.242"}));
}

// Fault caught: signals of a cancelled scan, still queued when the user starts
// the next one, ending the new scan early or adding rows to it.
TEST_F(InstallPageEngineTest, CancelledScanLeavesNothingForTheNextOne)
{
    auto page = makePage();
    auto* list = page->findChild<QMessageList*>();
    m_pauseMs = kDeadlineMs; // the first check waits until the cancel cuts it short

    click(*page, "btnRepairFlash");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, kDeadlineMs));
    click(*page, "btnCancel");
    EXPECT_EQ(pageOf(*page), QInstallPage::PageHome);
    m_pauseMs = 0;
    click(*page, "btnRepairFlash");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageInfo));
    EXPECT_EQ(rowTexts(*page), kCheckTexts);
    EXPECT_EQ(list->count(), 6);
}

// Fault caught: the thread's report of what it could not install lost between
// the thread and the done page.
TEST_F(InstallPageEngineTest, RepairThatCannotWriteThePlayersSaysSo)
{
    // A file where the players' folder belongs: no player file can be copied.
    const QString base = plat::systemDrivePath() + "ProgramData/Macromedia";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(base).absolutePath()));
    QFile blocker(base);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto page = makePage();
    click(*page, "btnRepairFlash");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageInfo));
    page->findChild<QCheckBox*>("chNPAPI")->setChecked(true);
    click(*page, "btnRepairNow");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageFinished));
    EXPECT_EQ(page->findChild<QLabel*>("labelText611")->text(), QStringLiteral("修复未完成！"));
    EXPECT_EQ(page->findChild<QLabel*>("labelText612")->text(), QStringLiteral("以下插件修复失败：NPAPI版"));
    EXPECT_EQ(page->findChild<QPushButton*>("btnBack")->text(), QStringLiteral("重新修复"));

    // With the obstacle gone, the button's second pass installs the kind.
    ASSERT_TRUE(QFile::remove(base));
    click(*page, "btnBack");
    ASSERT_TRUE(waitForPage(*page, QInstallPage::PageFinished));
    EXPECT_EQ(page->findChild<QLabel*>("labelText611")->text(), QStringLiteral("恭喜你，修复已完成！"));
    EXPECT_EQ(page->findChild<QPushButton*>("btnBack")->text(), QStringLiteral("问题已解决"));
}

} // namespace
