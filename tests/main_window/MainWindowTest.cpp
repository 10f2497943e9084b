// The frameless main window: where a drag resizes, what one drag step does,
// the tabs and their pages, the return button, the title buttons.

#include "WindowFixture.h"

#include "QInstallPage.h"
#include "QLeftTabButton.h"
#include "QMainWidget.h"
#include "QPlayPage.h"
#include "QPreviewPage.h"
#include "QQuestionPage.h"
#include "TPushButton.h"

#include "QHttpClient.h"
#include "QUser.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Qt's inclusive edges: right() = 1099, bottom() = 709.
const QRect kGeometry(100, 50, 1000, 660);

struct RegionCase
{
    QPoint cursor;
    int region;
    Qt::CursorShape shape;
};

// Fault caught: an edge test off by one (the margin is inclusive and counts
// from Qt's inclusive right and bottom edges), or sides tested before corners.
TEST(MainWindowRegion, EdgeCodesAndCursors)
{
    const RegionCase cases[] = {
        {{100, 50}, QMainWidget::RegionTopLeft, Qt::SizeFDiagCursor},
        {{103, 53}, QMainWidget::RegionTopLeft, Qt::SizeFDiagCursor},
        {{104, 53}, QMainWidget::RegionTop, Qt::SizeVerCursor},
        {{103, 54}, QMainWidget::RegionLeft, Qt::SizeHorCursor},
        {{1096, 50}, QMainWidget::RegionTopRight, Qt::SizeBDiagCursor},
        {{1095, 50}, QMainWidget::RegionTop, Qt::SizeVerCursor},
        {{100, 706}, QMainWidget::RegionBottomLeft, Qt::SizeBDiagCursor},
        {{1099, 709}, QMainWidget::RegionBottomRight, Qt::SizeFDiagCursor},
        {{1096, 706}, QMainWidget::RegionBottomRight, Qt::SizeFDiagCursor},
        {{90, 300}, QMainWidget::RegionLeft, Qt::SizeHorCursor},
        {{1096, 300}, QMainWidget::RegionRight, Qt::SizeHorCursor},
        {{1095, 300}, QMainWidget::RegionNone, Qt::ArrowCursor},
        {{500, 706}, QMainWidget::RegionBottom, Qt::SizeVerCursor},
        {{500, 705}, QMainWidget::RegionNone, Qt::ArrowCursor},
        {{104, 54}, QMainWidget::RegionNone, Qt::ArrowCursor},
        {{500, 300}, QMainWidget::RegionNone, Qt::ArrowCursor},
    };
    for (const RegionCase& c : cases) {
        const int region = QMainWidget::regionAt(kGeometry, c.cursor);
        EXPECT_EQ(region, c.region) << c.cursor.x() << "," << c.cursor.y();
        EXPECT_EQ(QMainWidget::regionCursor(region), c.shape) << region;
    }
}

struct StepCase
{
    const char* name;
    int region;
    QSize size;
    QPoint delta;
    std::optional<QSize> newSize;
    std::optional<QPoint> newPos;
};

const QPoint kPos(100, 50);
const QSize kMinimum(400, 300);

const StepCase kStepCases[] = {
    {"Move", QMainWidget::RegionNone, {1000, 660}, {5, -7}, std::nullopt, QPoint(105, 43)},
    {"Left", QMainWidget::RegionLeft, {1000, 660}, {10, 4}, QSize(990, 660), QPoint(110, 50)},
    {"LeftAtMinimum", QMainWidget::RegionLeft, {405, 660}, {5, 0}, std::nullopt, std::nullopt},
    {"Right", QMainWidget::RegionRight, {1000, 660}, {7, 3}, QSize(1007, 660), std::nullopt},
    {"RightBelowMinimumLeftToQt",
     QMainWidget::RegionRight,
     {405, 660},
     {-20, 0},
     QSize(385, 660),
     std::nullopt},
    {"Top", QMainWidget::RegionTop, {1000, 660}, {3, -6}, QSize(1000, 666), QPoint(100, 44)},
    {"TopAtMinimum", QMainWidget::RegionTop, {1000, 301}, {0, 1}, std::nullopt, std::nullopt},
    {"TopLeft", QMainWidget::RegionTopLeft, {1000, 660}, {-4, -6}, QSize(1004, 666), QPoint(96, 44)},
    {"TopLeftHeightAtMinimum", QMainWidget::RegionTopLeft, {1000, 305}, {-4, 5}, std::nullopt, std::nullopt},
    {"TopRight", QMainWidget::RegionTopRight, {1000, 660}, {5, 8}, QSize(1005, 652), QPoint(100, 58)},
    {"TopRightWidthAtMinimum", QMainWidget::RegionTopRight, {405, 660}, {-5, 1}, std::nullopt, std::nullopt},
    {"Bottom", QMainWidget::RegionBottom, {1000, 660}, {2, 9}, QSize(1000, 669), std::nullopt},
    {"BottomLeft", QMainWidget::RegionBottomLeft, {1000, 660}, {6, 4}, QSize(994, 664), QPoint(106, 50)},
    {"BottomLeftHeightAtMinimum",
     QMainWidget::RegionBottomLeft,
     {1000, 305},
     {1, -5},
     std::nullopt,
     std::nullopt},
    {"BottomRight", QMainWidget::RegionBottomRight, {1000, 660}, {3, 4}, QSize(1003, 664), std::nullopt},
};

class MainWindowDragStep : public testing::TestWithParam<StepCase>
{
};

// Faults caught: a left or top edge that moves the window without resizing
// it (or the other way round), the far edge drifting while the near one is
// dragged, a window shrunk past its minimum from the left or the top.
TEST_P(MainWindowDragStep, ResizesAndMovesAsTheEdgeSays)
{
    const StepCase& c = GetParam();
    const QMainWidget::DragStep step = QMainWidget::dragStep(c.region, kPos, c.size, kMinimum, c.delta);
    EXPECT_EQ(step.size, c.newSize);
    EXPECT_EQ(step.pos, c.newPos);
}

INSTANTIATE_TEST_SUITE_P(Steps, MainWindowDragStep, testing::ValuesIn(kStepCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

void sendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPoint global = QCursor::pos();
    QMouseEvent event(type, w.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

struct DragCase
{
    const char* name;
    // Where the press happens, from the window's top left corner.
    QPoint grab;
    QPoint moved;
    QSize grown;
};

// The cursor goes 30 to the right and 20 down in three steps.
const DragCase kDragCases[] = {
    {"MoveFromTheMiddle", {400, 300}, {30, 20}, {0, 0}},
    {"ResizeAtTheRightEdge", {-1, 300}, {0, 0}, {30, 0}},
};

class MainWindowDrag : public testing::TestWithParam<DragCase>
{
};

// Faults caught: a drag that follows the event's position instead of the
// cursor, a region that changes while the button is held, a move that keeps
// going after the release.
TEST_P(MainWindowDrag, FollowsTheCursor)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.move(100, 50);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect before = w.geometry();

    // -1 stands for the right edge itself.
    const QPoint grab(GetParam().grab.x() < 0 ? before.width() - 1 : GetParam().grab.x(),
                      GetParam().grab.y());
    const QPoint start = before.topLeft() + grab;
    QCursor::setPos(start);
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        QCursor::setPos(start + QPoint(10 * i, 20 * i / 3));
        sendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCursor::setPos(start + QPoint(200, 200));
    sendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);

    EXPECT_EQ(w.geometry(), QRect(before.topLeft() + GetParam().moved, before.size() + GetParam().grown));
}

INSTANTIATE_TEST_SUITE_P(Drags, MainWindowDrag, testing::ValuesIn(kDragCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct EdgeDragCase
{
    const char* name;
    // Where the press happens, as a share of the window's width and height
    // (1 is the last pixel); or, when `tab` is set, on the left edge at the
    // middle of that tab button.
    double x;
    double y;
    std::optional<int> tab;
    Qt::CursorShape hover;
    // One of three steps of the cursor, into the window: the offscreen
    // platform delivers no move outside every window, where a real pointer
    // held by the window still reports to it.
    QPoint step;
    QPoint moved;
    QSize grown;
};

const EdgeDragCase kEdgeDragCases[] = {
    {"Left", 0, 0.5, std::nullopt, Qt::SizeHorCursor, {10, 5}, {30, 0}, {-30, 0}},
    {"Right", 1, 0.5, std::nullopt, Qt::SizeHorCursor, {-10, 5}, {0, 0}, {-30, 0}},
    {"Top", 0.5, 0, std::nullopt, Qt::SizeVerCursor, {10, 5}, {0, 15}, {0, -15}},
    {"Bottom", 0.5, 1, std::nullopt, Qt::SizeVerCursor, {10, -5}, {0, 0}, {0, -15}},
    {"TopLeft", 0, 0, std::nullopt, Qt::SizeFDiagCursor, {10, 5}, {30, 15}, {-30, -15}},
    {"TopRight", 1, 0, std::nullopt, Qt::SizeBDiagCursor, {-10, 5}, {0, 15}, {-30, -15}},
    {"BottomLeft", 0, 1, std::nullopt, Qt::SizeBDiagCursor, {10, -5}, {30, 0}, {-30, -15}},
    {"BottomRight", 1, 1, std::nullopt, Qt::SizeFDiagCursor, {-10, -5}, {0, 0}, {-30, -15}},
    {"MoveByTheLeftColumn", 0.1, 0.8, std::nullopt, Qt::ArrowCursor, {10, 5}, {30, 15}, {0, 0}},
    {"LeftEdgeOverATab", 0, 0, 1, Qt::SizeHorCursor, {10, 5}, {30, 0}, {-30, 0}},
};

class MainWindowEdgeDrag : public testing::TestWithParam<EdgeDragCase>
{
};

// Moves the pointer as the platform does: the window receives the move that
// the cursor's new place makes, with the buttons that are held.
void pointTo(const QPoint& global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

// The press, the moves and the release go the way the platform delivers
// them: to the child under the cursor, and on to the window when the child
// leaves them. Faults caught: an edge drag that moves the window (the region
// looked up only while no button is held, which without mouse tracking never
// happens), an edge band where a child takes the press (a tab clicked instead
// of the window resized), no resize cursor over the band.
TEST_P(MainWindowEdgeDrag, ResizesAtTheRealEdges)
{
    const EdgeDragCase& c = GetParam();
    WindowHarness h;
    QMainWidget& w = h.window();
    // The window starts at its smallest size; with room to shrink, a drag
    // into the window resizes it as one out of it would.
    w.setGeometry(QRect(QPoint(100, 50), w.minimumSizeHint() + QSize(100, 100)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWindow* window = w.windowHandle();
    const QRect before = w.geometry();

    QPoint grab(qRound(c.x * (before.width() - 1)), qRound(c.y * (before.height() - 1)));
    if (c.tab) {
        QWidget* tab = w.tabButtons().at(*c.tab);
        grab = QPoint(0, tab->mapTo(&w, tab->rect().center()).y());
        ASSERT_EQ(w.childAt(grab + QPoint(QMainWidget::kEdgeMargin, 0)), tab)
            << "the tab reaches into the edge band";
        grab.setX(QMainWidget::kEdgeMargin);
    }
    const QPoint start = before.topLeft() + grab;
    pointTo(start);
    EXPECT_EQ(w.cursor().shape(), c.hover);

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grab);
    for (int i = 1; i <= 3; ++i) {
        pointTo(start + c.step * i);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(QCursor::pos()));
    // After the release the cursor moves on without the window.
    pointTo(QCursor::pos() + c.step * 4);

    EXPECT_EQ(w.geometry(), QRect(before.topLeft() + c.moved, before.size() + c.grown));
    EXPECT_EQ(w.currentTab(), 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, MainWindowEdgeDrag, testing::ValuesIn(kEdgeDragCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

int pageInLayout(QMainWidget& w)
{
    auto* layout = w.findChild<QHBoxLayout*>(QStringLiteral("hLayoutPage"));
    for (int i = 0; i < w.pages().size(); ++i) {
        if (layout->indexOf(w.pages().at(i)) >= 0) {
            return i;
        }
    }
    return -1;
}

// Faults caught: a tab that leaves the old page shown or in the layout, two
// tabs checked at once, a click on the current tab that unchecks it, the help
// page reachable as a tab.
TEST(MainWindowTabs, EachTabShowsItsPageAndOnlyItsButtonIsChecked)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.show();
    ASSERT_EQ(w.tabButtons().size(), 3);
    ASSERT_EQ(w.pages().size(), 4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Torvane"));

    for (const int tab : {0, 1, 2, 2, 1, 0, 0}) {
        h.clickTab(tab);
        EXPECT_EQ(w.currentTab(), tab);
        EXPECT_EQ(pageInLayout(w), tab);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w.pages().at(i)->isVisible(), i == tab) << "tab " << tab << " page " << i;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.tabButtons().at(i)->isChecked(), i == tab) << "tab " << tab << " button " << i;
        }
    }
    // Only the three tab buttons lead anywhere; the help page is never current.
    w.onLeftTabClicked(3);
    EXPECT_EQ(w.currentTab(), 0);
    EXPECT_FALSE(w.pages().at(3)->isVisible());
}

// Faults caught: the pages behind the other tabs never built when nobody
// asks for them (the window shown without them for good), built twice, or
// shown or put into the layout when they are built.
TEST(MainWindowTabs, TheHiddenPagesAreBuiltOnceByTheEventLoop)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.findChildren<QPlayPage*>().size(), 1);
    ASSERT_EQ(w.findChildren<QPreviewPage*>().size(), 1);
    ASSERT_EQ(w.findChildren<QQuestionPage*>().size(), 1);
    ASSERT_EQ(w.pages().size(), 4);
    EXPECT_EQ(w.findChildren<QPlayPage*>().size(), 1);
    EXPECT_EQ(pageInLayout(w), 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(w.pages().at(i)->isVisible()) << "page " << i;
    }
}

// Faults caught: the return button shown over the play or preview page,
// forgotten when the user comes back to a scan, or not leading the install
// page home.
TEST(MainWindowReturn, FollowsTheInstallPageOnItsTabOnly)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.show();
    EXPECT_FALSE(h.returnVisible());

    h.clickTab(1);
    w.showReturnButton(true);
    EXPECT_FALSE(h.returnVisible()) << "show_return on another tab";

    h.clickTab(0);
    EXPECT_FALSE(h.returnVisible()) << "the install page is still on its home page";
    h.installPage().findChild<QPushButton*>(QStringLiteral("btnRepairFlash"))->click();
    EXPECT_TRUE(h.installPage().isReturnVisible());
    EXPECT_TRUE(h.returnVisible());

    h.clickTab(2);
    EXPECT_FALSE(h.returnVisible());
    h.clickTab(0);
    EXPECT_TRUE(h.returnVisible()) << "back on a running scan";

    QTest::mouseClick(w.returnButton(), Qt::LeftButton);
    EXPECT_EQ(h.installPage().findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(),
              QInstallPage::PageHome);
    EXPECT_FALSE(h.returnVisible());
    EXPECT_TRUE(h.calls().contains(QStringLiteral("stop"))) << h.calls().join(' ').toStdString();
}

// Faults caught: the window state changed at once (before the click has been
// handled) instead of after the delay, a restore that never comes.
TEST(MainWindowTitleButtons, MaximiseAndRestoreAfterTheDelay)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* max = w.findChild<QPushButton*>(QStringLiteral("btnMax"));

    max->click();
    EXPECT_TRUE(max->isChecked());
    EXPECT_FALSE(w.isMaximized());
    QTRY_VERIFY_WITH_TIMEOUT(w.isMaximized(), 2000);

    max->click();
    EXPECT_FALSE(max->isChecked());
    EXPECT_TRUE(w.isMaximized());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isMaximized(), 2000);

    w.findChild<QPushButton*>(QStringLiteral("btnMin"))->click();
    EXPECT_FALSE(w.isMinimized());
    QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 2000);
}

class CloseRecorder : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
        }
        return QObject::eventFilter(watched, event);
    }
    int closes = 0;
};

// Fault caught: the close button hiding the window instead of closing it, so
// the application never learns that its last window went.
TEST(MainWindowTitleButtons, CloseClosesTheWindow)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.setAttribute(Qt::WA_QuitOnClose, false);
    w.show();
    CloseRecorder recorder;
    w.installEventFilter(&recorder);
    w.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(recorder.closes, 1);
}

} // namespace

namespace {

// Fault caught: the scan rows' colours missing from the window's style
// sheet, so a failed check looks like a passed one inside the window.
TEST(MainWindowStyle, FailedScanRowIsOrangeAndPassedRowBlue)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    w.show();
    h.installPage().findChild<QPushButton*>(QStringLiteral("btnRepairFlash"))->click();
    for (const bool passed : {false, true}) {
        emit h.worker().item_checking(QStringLiteral("check"));
        emit h.worker().item_finished(passed);
    }
    QList<QColor> colours;
    for (QLabel* text : h.installPage().findChildren<QLabel*>(QStringLiteral("ItemText"))) {
        colours << text->palette().color(QPalette::WindowText);
    }
    EXPECT_EQ(colours, (QList<QColor>{QColor(0xF7, 0x87, 0x00), QColor(0x34, 0x7A, 0xEB)}));
}

} // namespace

namespace {

// Faults caught: a device login sent although a session is logged in (the
// user's account replaced by the device's), none sent when nobody is, or
// one sent before the window's account companion exists.
TEST(MainWindowAccount, DeviceLoginOnlyWhenNotLoggedIn)
{
    // One worker sends in order: once a later request has arrived, a device
    // login queued before it has too.
    QHttpClient::Instance()->start(1);
    int marker = 0;
    const auto sendMarkerAndWait = [&marker] {
        const QString id = QStringLiteral("marker%1").arg(++marker);
        const std::string field = "&event_id=" + id.toStdString() + '&';
        QUser::Instance()->httpReportEvent(id);
        return QTest::qWaitFor(
            [&] {
                for (const testhttp::RecordedRequest& request :
                     accountServer().requests("/api/report/event")) {
                    if (('&' + request.query + '&').find(field) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            10000);
    };
    // Windows of earlier tests left their device logins in the queue.
    ASSERT_TRUE(sendMarkerAndWait());
    for (const bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "not logged in");
        if (loggedIn) {
            QUser::Instance()->login(QStringLiteral("session-token"));
        } else {
            QUser::Instance()->logout();
        }
        accountServer().clearRequests();
        {
            // The window sets its account up in the first turn of the event
            // loop after it is shown.
            WindowHarness h;
            h.window().show();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(sendMarkerAndWait());
        EXPECT_EQ(accountServer().requests("/api/login_device").size(), loggedIn ? 0u : 1u);
    }
    QUser::Instance()->logout();
    QHttpClient::Instance()->close();
}

} // namespace
