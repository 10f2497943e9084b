// Pictures of every state of the install page on a real X server, left in the
// artifacts folder for a reviewer (they are looked at, not compared).

#include "PageFixture.h"

#include "Screenshot.h"

#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The main window's rules for the scan list's rows and scroll area, which the
// page relies on when it is shown inside the window.
const char* const kMainWindowRowRules =
    "QScrollArea#scrollAreaMsg, QWidget#scrollAreaMessage { border: none; background: transparent; "
    "border-radius: 6px; }"
    "QLabel#ItemText[status='error'] { font-family: \"Microsoft YaHei\"; font-size: 13px; color: #F78700; }"
    "QLabel#ItemText { font-family: \"Microsoft YaHei\"; font-size: 13px; color: #347AEB; }";

struct State
{
    const char* name;
    std::function<void(PageHarness&)> reach;
};

void scanRows(PageHarness& h, int rows, int loading)
{
    for (int i = 0; i < rows; ++i) {
        const char* const texts[] = {"正在检查Flash插件是否已安装", "正在检查Flash插件是否成功加载",
                                     "正在检查Flash插件的版本号",   "正在检查是否存在更新版本的Flash插件",
                                     "正在重新加载Flash设置",       "正在检查Flash插件是否成功加载到浏览器"};
        emit h.worker().item_checking(QString::fromUtf8(texts[i]));
        emit h.worker().progress(16 * (i + 1));
        if (i < rows - loading) {
            emit h.worker().item_finished(i != 0 && i != 2);
        }
    }
}

const State kStates[] = {
    {"0_home", [](PageHarness&) {}},
    {"1_scan",
     [](PageHarness& h) {
         h.click("btnRepairFlash");
         scanRows(h, 4, 1);
     }},
    {"2_result",
     [](PageHarness& h) {
         h.worker().setInfos({{PlayerPepper, playerInfo(PlayerPepper, "34.0.0.242")}});
         h.click("btnRepairFlash");
         scanRows(h, 6, 0);
         emit h.worker().finished();
         h.setTicked("chActiveX", true);
         h.setTicked("chNPAPI", true);
     }},
    {"2_result_nothing_ticked",
     [](PageHarness& h) {
         h.click("btnRepairFlash");
         scanRows(h, 6, 0);
         emit h.worker().finished();
         h.click("btnRepairNow");
     }},
    {"3_repair",
     [](PageHarness& h) {
         h.scanToResult();
         h.setTicked("chActiveX", true);
         h.click("btnRepairNow");
         emit h.worker().progress(40);
     }},
    {"4_done",
     [](PageHarness& h) {
         h.scanToResult();
         h.repairToDone(true, true, true, {});
     }},
    {"5_done_failed",
     [](PageHarness& h) {
         h.scanToResult();
         h.repairToDone(true, true, true, {{PlayerActiveX, true, "x"}, {PlayerPlugin, false, "y"}});
     }},
};

class InstallPageScreens : public testing::TestWithParam<State>
{
protected:
    void SetUp() override { prepareRepairToolUi(); }
};

// Fault caught: a state that renders blank (a style sheet or picture that did
// not load), and a reviewer without pictures of the pages.
TEST_P(InstallPageScreens, SavesAPictureOfTheState)
{
    QWidget window;
    window.setStyleSheet(QString::fromUtf8(kMainWindowRowRules));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    PageHarness h(&window);
    layout->addWidget(&h.page());
    h.page().show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    GetParam().reach(h);
    QTest::qWait(0);

    screenshot::check(&h.page(), QSize(800, 612), 16,
                      QStringLiteral("install_page_%1.png").arg(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(States, InstallPageScreens, testing::ValuesIn(kStates),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
