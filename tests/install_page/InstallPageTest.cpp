// The install page driven by a fake worker: page transitions, the main window's
// return button, the kind list, the result rows, the scan list's two places,
// progress routing and the done page.

#include "PageFixture.h"

#include "QCheckItem.h"
#include "QMessageList.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariant>

#include <gtest/gtest.h>

#include <ostream>

namespace {

class InstallPageTest : public testing::Test
{
protected:
    void SetUp() override { prepareRepairToolUi(); }
};

// ---- page transitions --------------------------------------------------------

struct TransitionCase
{
    const char* name;
    QStringList steps; // start, cancel, return, finished, repair, back, refuse
    int page;
    QList<bool> shown; // every show_return value, in order
    QStringList calls; // what the page asked of the worker
    bool returnVisible;
};

void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

const TransitionCase kTransitions[] = {
    {"NothingDone", {}, 0, {}, {}, false},
    {"StartShowsTheScanPage", {"start"}, 1, {true}, {"start0"}, true},
    {"CancelStopsTheScan", {"start", "cancel"}, 0, {true, false}, {"start0", "stop"}, false},
    {"ReturnDuringScanCancels", {"start", "return"}, 0, {true, false}, {"start0", "stop"}, false},
    {"FinishedScanShowsTheResult", {"start", "finished"}, 2, {true}, {"start0"}, true},
    {"ReturnFromResultGoesHome",
     {"start", "finished", "return"},
     0,
     {true, false},
     {"start0", "stop"},
     false},
    {"RepairNowShowsTheRepairPage",
     {"start", "finished", "repair"},
     3,
     {true, false},
     {"start0", "kinds:1", "start1"},
     false},
    {"ReturnDuringRepairDoesNothing",
     {"start", "finished", "repair", "return"},
     3,
     {true, false},
     {"start0", "kinds:1", "start1"},
     false},
    {"FinishedRepairShowsTheDonePage",
     {"start", "finished", "repair", "finished"},
     4,
     {true, false, true},
     {"start0", "kinds:1", "start1"},
     true},
    {"BackFromDoneGoesHome",
     {"start", "finished", "repair", "finished", "back"},
     0,
     {true, false, true, false},
     {"start0", "kinds:1", "start1"},
     false},
    {"ReturnFromDoneGoesHome",
     {"start", "finished", "repair", "finished", "return"},
     0,
     {true, false, true, false},
     {"start0", "kinds:1", "start1"},
     false},
    {"ReturnOnHomeDoesNothing", {"return"}, 0, {}, {}, false},
    {"FinishedOnHomeIsIgnored", {"finished"}, 0, {}, {}, false},
    {"LateFinishedAfterCancelIsIgnored",
     {"start", "cancel", "finished"},
     0,
     {true, false},
     {"start0", "stop"},
     false},
    {"LateFinishedAfterReturnIsIgnored",
     {"start", "finished", "return", "finished"},
     0,
     {true, false},
     {"start0", "stop"},
     false},
    {"SecondScanAfterCancel",
     {"start", "cancel", "start", "finished"},
     2,
     {true, false, true},
     {"start0", "stop", "start0"},
     true},
    {"RepairWithNothingTickedStartsNothing",
     {"start", "finished", "repairUnticked"},
     2,
     {true},
     {"start0"},
     true},
    {"RefusedScanStaysHome", {"refuse", "start"}, 0, {true, false}, {"start0"}, false},
    {"RefusedRepairStaysOnTheResult",
     {"start", "finished", "refuse", "repair"},
     2,
     {true, false, true},
     {"start0", "kinds:1", "start1"},
     true},
};

class PageTransitionTest : public InstallPageTest, public testing::WithParamInterface<TransitionCase>
{
};

TEST_P(PageTransitionTest, EndsOnTheRightPageWithTheRightSignals)
{
    const TransitionCase& c = GetParam();
    PageHarness h;
    for (const QString& step : c.steps) {
        if (step == "start") {
            h.click("btnRepairFlash");
        } else if (step == "cancel") {
            h.click("btnCancel");
        } else if (step == "return") {
            h.page().goBack();
        } else if (step == "finished") {
            emit h.worker().finished();
        } else if (step == "repair") {
            h.setTicked("chActiveX", true);
            h.click("btnRepairNow");
        } else if (step == "repairUnticked") {
            h.click("btnRepairNow");
        } else if (step == "back") {
            h.click("btnBack");
        } else if (step == "refuse") {
            h.worker().setAcceptStart(false);
        } else {
            FAIL() << "unknown step " << step.toStdString();
        }
    }
    EXPECT_EQ(h.currentPage(), c.page);
    EXPECT_EQ(h.shown(), c.shown);
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_EQ(h.page().isReturnVisible(), c.returnVisible);
}

INSTANTIATE_TEST_SUITE_P(Transitions, PageTransitionTest, testing::ValuesIn(kTransitions),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: the main window's return button shown on the home or repair page
// (where it does nothing) or hidden where it leads back.
TEST_F(InstallPageTest, ReturnButtonBelongsToScanResultAndDonePages)
{
    const bool expected[] = {false, true, true, false, true};
    PageHarness h;
    auto* stack = h.child<QStackedWidget>("stackedWidget");
    ASSERT_EQ(stack->count(), 5);
    for (int page = 0; page < 5; ++page) {
        stack->setCurrentIndex(page);
        EXPECT_EQ(h.page().isReturnVisible(), expected[page]) << "page " << page;
    }
}

// Fault caught: show_return not reaching the main window's slot.
class ReturnButtonHost : public QWidget
{
    Q_OBJECT
public:
    QList<bool> values;
public slots:
    void showReturnButton(bool visible) { values << visible; }
};

TEST_F(InstallPageTest, ShowReturnReachesTheParentsSlot)
{
    ReturnButtonHost host;
    PageHarness h(&host);
    h.click("btnRepairFlash");
    h.click("btnCancel");
    EXPECT_EQ(host.values, (QList<bool>{true, false}));
}

// ---- kind list -----------------------------------------------------------------

struct TickCase
{
    bool activeX, ppapi, npapi;
    QList<int> kinds;
};

void PrintTo(const TickCase& c, std::ostream* os)
{
    *os << c.activeX << c.ppapi << c.npapi;
}

const TickCase kTicks[] = {
    {true, false, false, {1}},     {false, true, false, {3}},   {false, false, true, {2}},
    {true, true, false, {1, 3}},   {true, false, true, {1, 2}}, {false, true, true, {3, 2}},
    {true, true, true, {1, 3, 2}},
};

class KindListTest : public InstallPageTest, public testing::WithParamInterface<TickCase>
{
};

// Fault caught: kinds in the wrong order (the repair copies and registers in
// list order), a ticked kind left out or an unticked one added.
TEST_P(KindListTest, TickedKindsGoToTheWorkerInTheOrderActiveXPpapiNpapi)
{
    const TickCase& c = GetParam();
    PageHarness h;
    h.scanToResult();
    h.setTicked("chActiveX", c.activeX);
    h.setTicked("chPPAPI", c.ppapi);
    h.setTicked("chNPAPI", c.npapi);
    h.click("btnRepairNow");
    EXPECT_EQ(h.worker().kinds(), c.kinds);
    EXPECT_EQ(h.calls().last(), QStringLiteral("start1"));
    EXPECT_EQ(h.currentPage(), QInstallPage::PageRepair);
}

INSTANTIATE_TEST_SUITE_P(Ticks, KindListTest, testing::ValuesIn(kTicks));

// Fault caught: a repair with no kind ticked that counts up to 99 and then
// congratulates the user on a machine it never touched. The page asks for a
// tick instead, in its error colour, until a box is ticked or a new scan runs.
TEST_F(InstallPageTest, NothingTickedAsksForATickAndStartsNothing)
{
    PageHarness h;
    h.page().show();
    h.scanToResult();
    QLabel* hint = h.label("labelText420");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    h.calls().clear();
    h.shown().clear();

    h.click("btnRepairNow");
    EXPECT_EQ(h.currentPage(), QInstallPage::PageInfo);
    EXPECT_TRUE(h.calls().isEmpty()) << h.calls().join(' ').toStdString();
    EXPECT_TRUE(h.shown().isEmpty());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("请先勾选要修复的Flash插件类型"));
    EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor("#F78700"));
    EXPECT_TRUE(h.page().isReturnVisible());

    for (const KindRow& row : kKindRows) {
        h.click("btnRepairNow");
        ASSERT_TRUE(hint->isVisible());
        h.setTicked(row.checkBox, true);
        EXPECT_FALSE(hint->isVisible()) << row.checkBox << ": a tick answers the request";
        h.setTicked(row.checkBox, false);
    }

    h.click("btnRepairNow");
    h.page().goBack();
    h.scanToResult();
    EXPECT_FALSE(hint->isVisible()) << "a new scan starts without the old request";

    h.calls().clear();
    h.setTicked("chNPAPI", true);
    h.click("btnRepairNow");
    EXPECT_EQ(h.calls(), (QStringList{"kinds:2", "start1"}));
    EXPECT_EQ(h.currentPage(), QInstallPage::PageRepair);
}

// ---- result rows -----------------------------------------------------------------

struct ModelCase
{
    const char* name;
    PlayerInfos infos;
    QStringList statuses; // ActiveX, PPAPI, NPAPI rows
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

const ModelCase kModels[] = {
    {"NothingRegistered", {}, {"未安装", "未安装", "未安装"}},
    {"OnlyPepper",
     {{PlayerPepper, playerInfo(PlayerPepper, "34.0.0.242")}},
     {"未安装", "已安装：34.0.0.242", "未安装"}},
    {"AllThreeWithTheirOwnVersions",
     {{PlayerActiveX, playerInfo(PlayerActiveX, "32.0.0.465")},
      {PlayerPlugin, playerInfo(PlayerPlugin, "34.0.0.242")},
      {PlayerPepper, playerInfo(PlayerPepper, "11.2.202.644")}},
     {"已安装：32.0.0.465", "已安装：11.2.202.644", "已安装：34.0.0.242"}},
    {"EmptyVersionStillInstalled",
     {{PlayerPlugin, playerInfo(PlayerPlugin, "")}},
     {"未安装", "未安装", "已安装："}},
};

class ResultRowsTest : public InstallPageTest, public testing::WithParamInterface<ModelCase>
{
};

// Fault caught: a version shown on the wrong kind's row (the rows are ordered
// 1, 3, 2 while the model is ordered 1, 2, 3), or a stale text from the last scan.
TEST_P(ResultRowsTest, StatusLabelsShowTheModelOfTheFinishedScan)
{
    const ModelCase& c = GetParam();
    PageHarness h;
    // A first scan that found everything, so that every label must change.
    h.scanToResult({{PlayerActiveX, playerInfo(PlayerActiveX, "1.0")},
                    {PlayerPlugin, playerInfo(PlayerPlugin, "1.0")},
                    {PlayerPepper, playerInfo(PlayerPepper, "1.0")}});
    h.page().goBack();
    h.scanToResult(c.infos);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.label(kKindRows[i].status)->text(), c.statuses[i]) << kKindRows[i].status;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ResultRowsTest, testing::ValuesIn(kModels),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: the page reading the worker's model after the scan instead of
// keeping the copy it took when the scan finished.
TEST_F(InstallPageTest, ResultRowsKeepTheModelCopyOfTheirScan)
{
    PageHarness h;
    h.scanToResult({{PlayerPepper, playerInfo(PlayerPepper, "34.0.0.242")}});
    h.worker().setInfos({});
    h.setTicked("chPPAPI", true);
    h.click("btnRepairNow");
    emit h.worker().finished();
    EXPECT_EQ(h.label("labelText417")->text(), QStringLiteral("已安装：34.0.0.242"));
}

// ---- the scan list -------------------------------------------------------------------

// Fault caught: the list left in the result page's frame (an empty scan page),
// rows of the last scan shown at the start of the next one, or a scan bar that
// starts where the last scan ended.
TEST_F(InstallPageTest, ScanListMovesBetweenScanAndResultAndRestartsEmpty)
{
    PageHarness h;
    auto* list = h.page().findChild<QMessageList*>();
    ASSERT_NE(list, nullptr);
    auto* scanFrame = h.child<QFrame>("frame");
    auto* infoFrame = h.child<QFrame>("frame_2");
    auto* hLayoutScan = h.child<QHBoxLayout>("hLayoutScan");
    auto* hLayoutInfo = h.child<QHBoxLayout>("hLayoutInfo");
    auto* progressScan = h.child<QProgressBar>("progressScan");
    EXPECT_EQ(list->parentWidget(), scanFrame);
    EXPECT_GE(hLayoutScan->indexOf(list), 0);

    h.click("btnRepairFlash");
    for (int i = 0; i < 6; ++i) {
        emit h.worker().item_checking(QStringLiteral("check %1").arg(i));
        emit h.worker().progress(8 * (2 * i + 2));
        emit h.worker().item_finished(i % 2 == 0);
    }
    EXPECT_EQ(list->count(), 6);
    EXPECT_EQ(progressScan->value(), 96);
    emit h.worker().finished();
    EXPECT_EQ(list->parentWidget(), infoFrame);
    EXPECT_EQ(hLayoutScan->indexOf(list), -1);
    EXPECT_GE(hLayoutInfo->indexOf(list), 0);
    EXPECT_EQ(list->count(), 6);

    h.page().goBack();
    EXPECT_EQ(list->count(), 6) << "the rows stay until the next scan starts";
    h.click("btnRepairFlash");
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(progressScan->value(), 0);
    EXPECT_EQ(list->parentWidget(), scanFrame);
    EXPECT_GE(hLayoutScan->indexOf(list), 0);
    EXPECT_EQ(hLayoutInfo->indexOf(list), -1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->findChildren<QCheckItem*>().size(), 0) << "the old rows are deleted";
}

// Fault caught: a result applied to a row other than the last one, or a crash
// on a result that comes without a row.
TEST_F(InstallPageTest, ItemResultsGoToTheLastRow)
{
    PageHarness h;
    auto* list = h.page().findChild<QMessageList*>();
    h.click("btnRepairFlash");
    emit h.worker().item_finished(true); // no row yet: nothing to mark
    emit h.worker().item_checking(QStringLiteral("正在检查Flash插件是否已安装"));
    emit h.worker().item_finished(false);
    emit h.worker().item_checking(QStringLiteral("正在检查Flash插件是否成功加载"));
    ASSERT_EQ(list->count(), 2);
    const auto text = [&](int i) { return list->item(i)->findChild<QLabel*>("ItemText"); };
    EXPECT_EQ(text(0)->text(), QStringLiteral("正在检查Flash插件是否已安装"));
    EXPECT_EQ(text(0)->property("status").toString(), QStringLiteral("error"));
    EXPECT_NE(list->item(1)->animationTimerId(), -1) << "the running check is still loading";
    EXPECT_FALSE(text(1)->property("status").isValid());
    emit h.worker().item_finished(true);
    EXPECT_EQ(text(1)->property("status").toString(), QStringLiteral("normal"));
    EXPECT_EQ(text(0)->property("status").toString(), QStringLiteral("error"));
}

// ---- progress routing --------------------------------------------------------------

struct ProgressCase
{
    const char* name;
    QStringList steps; // how to reach the page
    int value;
    int scanBar; // -1: not checked
    QString repairLabel;
    int repairBar;
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

const ProgressCase kProgress[] = {
    {"ScanPageMovesTheScanBar", {"start"}, 40, 40, "0%", 24},
    {"RepairPageShowsPercent", {"start", "finished", "repair"}, 70, 0, "70%", 70},
    {"RepairPageStartsAtZero", {"start", "finished", "repair"}, 0, 0, "0%", 0},
    {"RepairPageShowsTwoDigits", {"start", "finished", "repair"}, 99, 0, "99%", 99},
    {"HomePageGoesToTheScanBar", {}, 16, 16, "0%", 24},
    {"DonePageGoesToTheScanBar", {"start", "finished", "repair", "finished"}, 5, 5, "0%", 24},
};

class ProgressRoutingTest : public InstallPageTest, public testing::WithParamInterface<ProgressCase>
{
};

// Fault caught: repair progress moving the scan bar or the other way round.
TEST_P(ProgressRoutingTest, ValueGoesToThePagesOwnIndicator)
{
    const ProgressCase& c = GetParam();
    PageHarness h;
    for (const QString& step : c.steps) {
        if (step == "start") {
            h.click("btnRepairFlash");
        } else if (step == "finished") {
            emit h.worker().finished();
        } else if (step == "repair") {
            h.setTicked("chActiveX", true);
            h.click("btnRepairNow");
        }
    }
    emit h.worker().progress(c.value);
    EXPECT_EQ(h.child<QProgressBar>("progressScan")->value(), c.scanBar);
    EXPECT_EQ(h.label("labelRepairProgress")->text(), c.repairLabel);
    EXPECT_EQ(h.child<QProgressBar>("progressRepair")->value(), c.repairBar);
}

INSTANTIATE_TEST_SUITE_P(Routing, ProgressRoutingTest, testing::ValuesIn(kProgress),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---- the done page -----------------------------------------------------------------

struct OutcomeCase
{
    const char* name;
    bool activeX, ppapi, npapi;
    QList<RepairFailure> failures;
    QString title;
    QString line;
    QString status;
    QString button;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

const OutcomeCase kOutcomes[] = {
    {"FullSuccess",
     true,
     true,
     true,
     {},
     "恭喜你，修复已完成！",
     "您的问题是否已经解决？",
     "normal",
     "问题已解决"},
    {"OneKindFailedInOnePass",
     true,
     true,
     true,
     {{PlayerPepper, false, "cannot write"}},
     "修复未完成！",
     "以下插件修复失败：PPAPI版",
     "error",
     "重新修复"},
    {"KindsNamedInTickOrderOnce",
     true,
     true,
     true,
     {{PlayerPlugin, true, "a"}, {PlayerPlugin, false, "b"}, {PlayerActiveX, true, "c"}},
     "修复未完成！",
     "以下插件修复失败：ActiveX版、NPAPI版",
     "error",
     "重新修复"},
    {"EverythingFailed",
     true,
     true,
     true,
     {{PlayerActiveX, true, ""}, {PlayerPepper, true, ""}, {PlayerPlugin, true, ""}},
     "修复未完成！",
     "以下插件修复失败：ActiveX版、PPAPI版、NPAPI版",
     "error",
     "重新修复"},
};

class DonePageTest : public InstallPageTest, public testing::WithParamInterface<OutcomeCase>
{
};

// Fault caught: a failed repair reported as a success (by its title or by a
// button that says the problem is solved), or a success page that still shows
// the failure of an earlier repair.
TEST_P(DonePageTest, SaysWhichKindsFailedOrCongratulates)
{
    const OutcomeCase& c = GetParam();
    PageHarness h;
    h.scanToResult();
    // An earlier repair with the opposite outcome, so that the page has to change.
    const bool failedBefore = c.failures.isEmpty();
    h.repairToDone(true, false, false,
                   failedBefore ? QList<RepairFailure>{{PlayerActiveX, true, "x"}} : QList<RepairFailure>{});
    h.page().goBack();
    h.scanToResult();
    h.repairToDone(c.activeX, c.ppapi, c.npapi, c.failures);
    EXPECT_EQ(h.label("labelText611")->text(), c.title);
    EXPECT_EQ(h.label("labelText612")->text(), c.line);
    EXPECT_EQ(h.label("labelText611")->property("status").toString(), c.status);
    EXPECT_EQ(h.label("labelImage61")->property("status").toString(), c.status);
    EXPECT_EQ(h.child<QPushButton>("btnBack")->text(), c.button);
    EXPECT_TRUE(h.child<QPushButton>("btnBack")->isVisibleTo(&h.page()));
    EXPECT_FALSE(h.child<QPushButton>("btnContact")->isVisibleTo(&h.page()));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DonePageTest, testing::ValuesIn(kOutcomes),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: the done page's button of a failed repair going home as if the
// problem were solved, instead of repairing the kinds that failed (and only
// those, in their tick order) again.
TEST_F(InstallPageTest, FailedRepairsButtonRepairsTheFailedKindsAgain)
{
    PageHarness h;
    h.scanToResult();
    h.repairToDone(true, true, true, {{PlayerPlugin, true, "a"}, {PlayerPepper, false, "b"}});
    h.calls().clear();
    h.shown().clear();

    h.click("btnBack");
    EXPECT_EQ(h.currentPage(), QInstallPage::PageRepair);
    EXPECT_EQ(h.calls(), (QStringList{"kinds:3,2", "start1"}));
    EXPECT_EQ(h.shown(), (QList<bool>{false}));

    // The second pass fails once more for one kind: only that one is offered again.
    emit h.worker().repair_result({{PlayerPlugin, false, "c"}});
    emit h.worker().finished();
    ASSERT_EQ(h.currentPage(), QInstallPage::PageFinished);
    EXPECT_EQ(h.label("labelText612")->text(), QStringLiteral("以下插件修复失败：NPAPI版"));
    h.calls().clear();
    h.click("btnBack");
    EXPECT_EQ(h.calls(), (QStringList{"kinds:2", "start1"}));

    // A full success: the button says so and leads home.
    emit h.worker().repair_result({});
    emit h.worker().finished();
    ASSERT_EQ(h.currentPage(), QInstallPage::PageFinished);
    EXPECT_EQ(h.child<QPushButton>("btnBack")->text(), QStringLiteral("问题已解决"));
    h.calls().clear();
    h.click("btnBack");
    EXPECT_EQ(h.currentPage(), QInstallPage::PageHome);
    EXPECT_TRUE(h.calls().isEmpty());
}

// Fault caught: a repeat the busy worker refused leaving the user on a repair
// page that never ends, or the main window's return button repairing instead
// of leaving.
TEST_F(InstallPageTest, RefusedRepeatStaysOnTheDonePageAndReturnLeaves)
{
    PageHarness h;
    h.scanToResult();
    h.repairToDone(true, false, false, {{PlayerActiveX, true, "x"}});
    h.shown().clear();
    h.worker().setAcceptStart(false);
    h.click("btnBack");
    EXPECT_EQ(h.currentPage(), QInstallPage::PageFinished);
    EXPECT_EQ(h.shown(), (QList<bool>{false, true}));
    EXPECT_TRUE(h.page().isReturnVisible());

    h.calls().clear();
    h.page().goBack();
    EXPECT_EQ(h.currentPage(), QInstallPage::PageHome);
    EXPECT_TRUE(h.calls().isEmpty());
}

// Fault caught: the failure colour missing from the page's style sheet, so a
// failed repair looks like a success.
TEST_F(InstallPageTest, FailedRepairTitleTurnsOrange)
{
    PageHarness h;
    h.page().show();
    h.scanToResult();
    QLabel* title = h.label("labelText611");
    h.repairToDone(true, false, false, {});
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("#347AEB"));
    h.click("btnBack");
    h.scanToResult();
    h.repairToDone(true, false, false, {{PlayerActiveX, false, "x"}});
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("#F78700"));
}

// ---- construction and form -------------------------------------------------------------

// Fault caught: a page that shows itself before the main window chooses it, a
// missing style sheet, or the contact button visible.
TEST_F(InstallPageTest, StartsHiddenOnTheHomePageWithItsStyleSheet)
{
    PageHarness h;
    EXPECT_TRUE(h.page().isHidden());
    EXPECT_EQ(h.currentPage(), QInstallPage::PageHome);
    EXPECT_TRUE(h.page().styleSheet().contains("QPushButton#btnRepairFlash"));
    EXPECT_TRUE(h.child<QPushButton>("btnContact")->isHidden());
    EXPECT_EQ(h.page().minimumSize(), QSize(800, 612));
    EXPECT_EQ(h.page().maximumWidth(), 800);
    EXPECT_EQ(h.page().size(), QSize(800, 612));
    EXPECT_EQ(h.page().cursor().shape(), Qt::ArrowCursor);
}

// Fault caught: the page's own rules lost when the main window, which carries a
// style sheet of its own, is the parent (the form's widgets keep the rules they
// cached before the page's sheet was set).
TEST_F(InstallPageTest, OwnStyleSheetAppliesInsideAStyledWindow)
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel#ItemText { color: #347AEB; }"));
    PageHarness h(&window);
    h.page().show();
    window.show();
    QLabel* title = h.label("labelText211");
    EXPECT_EQ(title->font().pixelSize(), 26);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("#000000"));
    EXPECT_EQ(h.label("labelText210")->palette().color(QPalette::WindowText), QColor("#888888"));
}

struct FormWidget
{
    const char* name;
    QRect geometry;
    const char* text; // null: no text to check
};

void PrintTo(const FormWidget& w, std::ostream* os)
{
    *os << w.name;
}

const FormWidget kForm[] = {
    {"labelText211", {10, 0, 780, 37}, "Flash Player 修复优化"},
    {"labelText212", {10, 45, 780, 21}, "一键修复Flash游戏、Flash动画不能播放的问题"},
    {"labelImage21", {60, 102, 280, 207}, ""},
    {"labelText213", {390, 110, 381, 19}, "安装本Flash插件，可解决如下问题： "},
    {"frameTexts", {390, 141, 360, 171}, nullptr},
    {"label_15",
     {},
     "【1】未安装Flash插件。主流浏览器都禁用了Flash插件，导致网站上的Flash游戏，以及基于Flash开发的一些网页都"
     "不能正常显示。"},
    {"label_16",
     {},
     "【2】Flash插件未启动。虽然已经安装过Flash插件，但由于Windows系统设置问题，Flash插件并未启动，导致网页依"
     "然不能正常显示。"},
    {"label_17",
     {},
     "【3】浏览器未加载Flash插件。由于所使用的浏览器默认不允许加载Flash插件，导致已经安装好的Flash插件无法被"
     "浏览器加载。"},
    {"line211", {36, 339, 728, 1}, nullptr},
    {"labelImage22", {152, 370, 50, 50}, ""},
    {"labelImage23", {378, 370, 50, 50}, ""},
    {"labelImage24", {602, 370, 50, 50}, ""},
    {"labelText214", {82, 436, 190, 19}, "Flash安装检测"},
    {"labelText215", {308, 436, 190, 19}, "版本安全检测"},
    {"labelText216", {532, 436, 190, 19}, "运行异常问题"},
    {"labelText217", {82, 464, 190, 16}, "检测Flash Player是否安装"},
    {"labelText218", {308, 464, 190, 16}, "检测是否存在安全隐患的旧版本"},
    {"labelText219", {532, 464, 190, 16}, "检测必要组件丢失等问题"},
    {"btnRepairFlash", {320, 509, 160, 44}, "一键修复Flash"},
    {"labelText210", {10, 563, 780, 16}, "为确定Flash Player正常使用，建议您检测或优化Flash Player"},
    {"labelImage25", {50, 32, 48, 48}, ""},
    {"labelText311", {110, 32, 500, 26}, "正在进行Flash Player异常扫描..."},
    {"progressScan", {110, 64, 500, 6}, nullptr},
    {"btnCancel", {650, 36, 100, 34}, "取消扫描"},
    {"labelImage26", {60, 112, 280, 207}, ""},
    {"frame", {405, 130, 360, 180}, nullptr},
    {"labelText411", {10, 0, 780, 37}, "Flash Player 修复优化"},
    {"labelText412", {10, 45, 780, 21}, "一键修复Flash游戏、Flash动画不能播放的问题"},
    {"labelImage41", {60, 102, 280, 207}, ""},
    {"frame_2", {405, 120, 360, 180}, nullptr},
    {"line411", {36, 339, 728, 1}, nullptr},
    {"labelText413", {40, 364, 661, 16}, "Flash插件有三个类型的版本， 分别适用于以下浏览器："},
    {"frameItem41", {150, 403, 620, 20}, nullptr},
    {"frameItem41_2", {150, 442, 620, 20}, nullptr},
    {"frameItem41_3", {150, 481, 620, 20}, nullptr},
    {"chActiveX", {0, 0, 100, 19}, "ActiveX版"},
    {"chPPAPI", {0, 0, 100, 19}, "PPAPI版"},
    {"chNPAPI", {0, 0, 100, 19}, "NPAPI版"},
    {"labelText414", {114, 0, 330, 19}, "适用于IE浏览器、Edge等软件IE模式或调用"},
    {"labelText416", {114, 0, 330, 19}, "适用于基于Chromium内核、360、QQ等浏览器"},
    {"labelText418", {114, 0, 330, 19}, "适用于基于火狐老版本浏览器"},
    {"labelText415", {457, 0, 160, 19}, "未安装"},
    {"labelText417", {457, 0, 160, 19}, "未安装"},
    {"labelText419", {457, 0, 160, 19}, "未安装"},
    {"labelText420", {10, 506, 780, 19}, "请先勾选要修复的Flash插件类型"},
    {"btnRepairNow", {320, 531, 160, 44}, "立即修复"},
    {"labelImage51", {310, 112, 180, 180}, ""},
    {"labelRepairProgress", {57, 337, 241, 35}, "0%"},
    {"labelText512", {57, 370, 651, 17}, "修复过程可能需要5分钟，请耐心等待...."},
    {"progressRepair", {57, 398, 686, 6}, nullptr},
    {"labelImage61", {210, 151, 60, 60}, ""},
    {"labelText611", {286, 149, 451, 29}, "恭喜你，修复已完成！"},
    {"labelText612", {286, 192, 461, 24}, "您的问题是否已经解决？"},
    {"btnBack", {282, 238, 129, 38}, "问题已解决"},
    {"btnContact", {431, 238, 140, 38}, "未解决，联系客服"},
};

class FormTest : public InstallPageTest, public testing::WithParamInterface<FormWidget>
{
};

// Fault caught: a misplaced or mistyped widget, or a renamed one that the style
// sheet no longer reaches.
TEST_P(FormTest, WidgetHasItsPlaceAndText)
{
    const FormWidget& w = GetParam();
    PageHarness h;
    QWidget* widget = h.child<QWidget>(w.name);
    ASSERT_NE(widget, nullptr);
    if (!w.geometry.isNull()) {
        EXPECT_EQ(widget->geometry(), w.geometry);
    }
    if (w.text) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (qobject_cast<QPushButton*>(widget)) {
                EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
            }
        } else {
            FAIL() << "no text widget";
        }
        EXPECT_EQ(text, QString::fromUtf8(w.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Widgets, FormTest, testing::ValuesIn(kForm),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: progress bars that print their value, count past 100 or start
// the repair page away from the form's value; boxes that start ticked.
TEST_F(InstallPageTest, ProgressBarsAndBoxesStartAsTheFormSays)
{
    PageHarness h;
    for (const char* name : {"progressScan", "progressRepair"}) {
        auto* bar = h.child<QProgressBar>(name);
        EXPECT_EQ(bar->minimum(), 0) << name;
        EXPECT_EQ(bar->maximum(), 100) << name;
        EXPECT_FALSE(bar->isTextVisible()) << name;
    }
    EXPECT_EQ(h.child<QProgressBar>("progressRepair")->value(), 24);
    for (const KindRow& row : kKindRows) {
        EXPECT_FALSE(h.child<QCheckBox>(row.checkBox)->isChecked()) << row.checkBox;
    }
}

// Fault caught: a page destroyed while its worker still runs (the thread would
// outlive the object it reports to).
TEST_F(InstallPageTest, DestructionStopsTheWorker)
{
    std::shared_ptr<QStringList> calls;
    {
        PageHarness h;
        calls = h.callLog();
        h.click("btnRepairFlash");
        calls->clear();
    }
    EXPECT_EQ(*calls, QStringList{"stop"});
}

} // namespace

#include "InstallPageTest.moc"
