// The favourites popup, offscreen: paging as the list scrolls, row states,
// clicks and hiding on deactivation.

#include "DbTestSupport.h"

#include "QCollectItem.h"
#include "QCollectWidget.h"
#include "QHistoryDatabase.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using CollectWidgetTest = dbtest::HistoryFixture;

// Gathers the QCollectItem rows in layout order from the layout named vLayoutItems. Items that are
// not rows, or that hold no widget, fail the qobject_cast and are skipped. A missing layout
// records a non-fatal failure and yields an empty list, so the calling test still runs to its own
// checks.
QList<QCollectItem*> rowsOf(QCollectWidget& popup)
{
    QList<QCollectItem*> rows;
    QLayout* layout = popup.findChild<QLayout*>("vLayoutItems");
    if (!layout) {
        ADD_FAILURE() << "no vLayoutItems";
        return rows;
    }
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* row = qobject_cast<QCollectItem*>(layout->itemAt(i)->widget())) {
            rows.append(row);
        }
    }
    return rows;
}

// The vertical bar of the child scroll area named scrollArea. Its value and maximum are what the
// paging tests drive and read.
QScrollBar* scrollBarOf(QCollectWidget& popup)
{
    return popup.findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
}

// Lets the scroll area take the new rows' height into its range, then moves
// the bar to its end the way dragging it there does.
void scrollToEnd(QCollectWidget& popup)
{
    // Without this pass the maximum still reflects the earlier rows, so setValue would be clamped
    // short of the real end.
    QApplication::processEvents();
    QScrollBar* bar = scrollBarOf(popup);
    bar->setValue(bar->maximum());
    // The second pass delivers anything the popup queued in answer to the new value before the
    // caller counts rows.
    QApplication::processEvents();
}

// Returns nullptr when there are no rows, so callers can ASSERT_NE instead of indexing an empty
// list.
QCollectItem* firstRow(QCollectWidget& popup)
{
    const QList<QCollectItem*> rows = rowsOf(popup);
    return rows.isEmpty() ? nullptr : rows.first();
}

// The popup is only constructed, not shown, yet already holds the first page. The seeded times are
// base+0..2, so the rows come newest first: /2, /1, /0, and the first row's label reads "Page 2".
TEST_F(CollectWidgetTest, StartsHiddenWithTheFirstPageAndItsStyle)
{
    // Catches a popup that shows itself, lacks its window flags or misses its
    // style sheet (resources not registered).
    seedCollect(3);
    QCollectWidget popup;
    EXPECT_TRUE(popup.isHidden());
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(popup.styleSheet().contains("QFrame#QCollectItem[status='hover']"));
    const QList<QCollectItem*> rows = rowsOf(popup);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->url(), "https://example.com/2");
    EXPECT_EQ(rows[2]->url(), "https://example.com/0");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("labelCollectText")->text(), "Page 2");
}

// With nothing seeded there is nothing to scroll, so a maximum of 0 shows that the bar has no
// range.
TEST_F(CollectWidgetTest, NoFavouritesGiveAnEmptyListWithoutScrollBar)
{
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_TRUE(rowsOf(popup).isEmpty());
    EXPECT_EQ(scrollBarOf(popup)->maximum(), 0);
}

// Trace with 45 favourites: showAt gives 20 rows. The first scroll to the end adds 20 (40 rows),
// the second adds the last 5 (45), and the third finds nothing (still 45).
TEST_F(CollectWidgetTest, LoadsTwentyMoreEachTimeTheListIsScrolledToItsEnd)
{
    // Catches loading everything at once, reloading the same page, or a
    // page offset that skips or repeats favourites.
    seedCollect(45);
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    EXPECT_EQ(rowsOf(popup).size(), 20);

    for (int expected : {40, 45, 45}) {
        scrollToEnd(popup);
        EXPECT_EQ(rowsOf(popup).size(), expected);
    }
    // Scrolling back and to the end again asks again and still adds nothing.
    scrollBarOf(popup)->setValue(0);
    scrollToEnd(popup);

    const QList<QCollectItem*> rows = rowsOf(popup);
    ASSERT_EQ(rows.size(), 45);
    for (int i = 0; i < rows.size(); ++i) {
        // Newest first, so row i is example.com/(44-i): row 0 is /44 and row 44 is /0. This shows
        // that no page repeated or skipped a favourite.
        EXPECT_EQ(rows[i]->url(), QStringLiteral("https://example.com/%1").arg(44 - i)) << "row " << i;
    }
}

// Stops one step short of the end, and the count must stay at the first page's 20.
TEST_F(CollectWidgetTest, ScrollingShortOfTheEndLoadsNothing)
{
    seedCollect(45);
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    QApplication::processEvents();
    QScrollBar* bar = scrollBarOf(popup);
    // A maximum above 1 makes maximum-1 a real position above the top, so the test does not pass
    // merely because the list is too short to scroll.
    ASSERT_GT(bar->maximum(), 1);
    // setValue emits valueChanged at once, so a load triggered by any move rather than by reaching
    // the end would already show here.
    bar->setValue(bar->maximum() - 1);
    EXPECT_EQ(rowsOf(popup).size(), 20);
}

// Rows are read when the popup is built. A favourite added afterwards appears only after reload(),
// which the next test covers.
TEST_F(CollectWidgetTest, FavouriteAddedWhileOpenDoesNotAppear)
{
    seedCollect(2);
    QCollectWidget popup;
    QHistoryDatabase::instance()->addCollect("https://late.example/", "Late", QByteArray());
    EXPECT_EQ(rowsOf(popup).size(), 2);
}

// One reload scenario: how many favourites are seeded and how far the list was paged before the
// reload.
struct ReloadCase
{
    const char* name;
    int seeded;
    int scrolls; // times the list is scrolled to its end before the reload
};

class CollectReloadTest : public dbtest::HistoryFixture, public ::testing::WithParamInterface<ReloadCase>
{
};

// Trace for 45 seeded: /44 is removed and a later favourite is added, so the newest page is "late"
// followed by /43../25, which is 20 rows. For 20 seeded it is "late" followed by /19 removed and
// /18../0 kept, again 20 rows. Because one row leaves and one arrives, qMin(seeded, 20) holds in
// every case.
TEST_P(CollectReloadTest, ReloadShowsTheNewestPageFromTheTop)
{
    // Catches a kept popup that still lists what it showed before (a removed
    // favourite, no new one), keeps rows of later pages, or shows its rows
    // scrolled away while its scroll bar stands at the top.
    const ReloadCase& c = GetParam();
    seedCollect(c.seeded);
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    for (int i = 0; i < c.scrolls; ++i) {
        scrollToEnd(popup);
    }
    QHistoryDatabase* db = QHistoryDatabase::instance();
    // Removes the newest seeded favourite, which the old first page showed at its top.
    db->removeCollect(QStringLiteral("https://example.com/%1").arg(c.seeded - 1));
    db->addCollect("https://late.example/", "Late", QByteArray());

    popup.reload();
    QApplication::processEvents();
    const QList<QCollectItem*> rows = rowsOf(popup);
    ASSERT_EQ(rows.size(), qMin(c.seeded, 20));
    EXPECT_EQ(rows.first()->url(), "https://late.example/");
    for (QCollectItem* row : rows) {
        EXPECT_NE(row->url(), QStringLiteral("https://example.com/%1").arg(c.seeded - 1));
    }
    EXPECT_EQ(scrollBarOf(popup)->value(), 0);
    // scrollAreaCollect is the widget moved inside the scroll area. While scrolled its y is
    // negative, so 0 shows the rows really sit at the top alongside the bar.
    EXPECT_EQ(popup.findChild<QWidget*>("scrollAreaCollect")->y(), 0) << "rows scrolled away from the bar";
}

// Covers reloading after no paging, after one extra page (40 rows), after all 45, and a single
// page of 20 whose scroll to the end finds nothing more.
INSTANTIATE_TEST_SUITE_P(Cases, CollectReloadTest,
                         ::testing::Values(ReloadCase{"NotScrolled", 45, 0},
                                           ReloadCase{"ScrolledOnePage", 45, 1},
                                           ReloadCase{"ScrolledToTheLastPage", 45, 3},
                                           ReloadCase{"OnePageScrolledToItsEnd", 20, 1}),
                         [](const ::testing::TestParamInfo<ReloadCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// grab() renders the widget into a pixmap even offscreen, so the sampled colour is what the
// current style sheet paints.
QColor pixelAt(QWidget* widget, const QPoint& point)
{
    return widget->grab().toImage().pixelColor(point);
}

TEST_F(CollectWidgetTest, HoverSetsTheStateOfRowAndLabelAndRepaints)
{
    // Catches a state change that sets the property without polishing again,
    // so the hover colours never show.
    seedCollect(1);
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    QApplication::processEvents();
    QCollectItem* row = firstRow(popup);
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<QLabel*>("labelCollectText");
    // A point near the row's top-left corner, sampled as the row's own background.
    const QPoint corner(2, 2);
    const QColor hoverBackground(50, 142, 254);
    EXPECT_NE(pixelAt(row, corner), hoverBackground);

    // sendEvent delivers Enter synchronously, so the properties, pixels and palette can be checked
    // without running the event loop.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->property("status").toString(), "hover");
    EXPECT_EQ(label->property("status").toString(), "hover");
    EXPECT_EQ(pixelAt(row, corner), hoverBackground);
    // The label's text colour is read from its palette, which the style sheet sets when the widget
    // is polished again for the new state.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#FFFFFF"));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->property("status").toString(), "normal");
    EXPECT_EQ(label->property("status").toString(), "normal");
    EXPECT_NE(pixelAt(row, corner), hoverBackground);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#334863"));
}

// One mouse action on a row, so each case can list any sequence of presses and releases.
enum class Step { PressLeft, ReleaseLeft, PressRight, ReleaseRight };

struct ClickCase
{
    const char* name;
    std::vector<Step> steps;
    int emitted;
};

class CollectClickTest : public dbtest::HistoryFixture, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(CollectClickTest, EmitsTheUrlOncePerLeftClick)
{
    // Catches clicks emitted on press, by other buttons, twice, or for a
    // release that had no press on the row.
    seedCollect(1);
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    QApplication::processEvents();
    QCollectItem* row = firstRow(popup);
    ASSERT_NE(row, nullptr);
    // The spy is attached after the rows exist, so it counts only the clicks from the listed
    // steps.
    QSignalSpy spy(&popup, &QCollectWidget::clicked);
    // A point well inside the row, so the events land on the row itself.
    const QPoint inside(20, 10);
    for (Step step : GetParam().steps) {
        switch (step) {
        case Step::PressLeft:
            QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, inside);
            break;
        case Step::ReleaseLeft:
            QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, inside);
            break;
        case Step::PressRight:
            QTest::mousePress(row, Qt::RightButton, Qt::NoModifier, inside);
            break;
        case Step::ReleaseRight:
            QTest::mouseRelease(row, Qt::RightButton, Qt::NoModifier, inside);
            break;
        }
    }
    // ASSERT stops the test before the loop when the count is off, so the URL checks run only on
    // the expected number of emissions.
    ASSERT_EQ(spy.count(), GetParam().emitted);
    for (const QList<QVariant>& arguments : spy) {
        EXPECT_EQ(arguments.at(0).toString(), "https://example.com/0");
    }
    EXPECT_TRUE(popup.isVisible()) << "a click leaves the popup open";
}

// RightReleaseClearsPress shows that a release of another button ends a pending left press: left
// press, right release, left release gives 0. LeftReleaseAfterRightPress shows that a right press
// does not arm a left release.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectClickTest,
    ::testing::Values(
        ClickCase{"LeftClick", {Step::PressLeft, Step::ReleaseLeft}, 1},
        ClickCase{
            "TwoLeftClicks", {Step::PressLeft, Step::ReleaseLeft, Step::PressLeft, Step::ReleaseLeft}, 2},
        ClickCase{"PressOnly", {Step::PressLeft}, 0},
        ClickCase{"RightClick", {Step::PressRight, Step::ReleaseRight}, 0},
        ClickCase{"ReleaseWithoutPress", {Step::ReleaseLeft}, 0},
        ClickCase{"RightReleaseClearsPress", {Step::PressLeft, Step::ReleaseRight, Step::ReleaseLeft}, 0},
        ClickCase{"LeftReleaseAfterRightPress", {Step::PressRight, Step::ReleaseLeft}, 0}),
    [](const ::testing::TestParamInfo<ClickCase>& testInfo) { return std::string(testInfo.param.name); });

// Deactivation is checked two ways: first by calling the filter directly for its return value,
// then through the real delivery path. The last step checks that a hidden popup can be shown again
// at a new place.
TEST_F(CollectWidgetTest, DeactivationHidesThePopupAndPassesTheEventOn)
{
    QCollectWidget popup;
    popup.showAt(QPoint(10, 10));
    ASSERT_TRUE(popup.isVisible());
    QEvent deactivate(QEvent::WindowDeactivate);
    // A false return means Qt goes on delivering the deactivation to the popup after hiding it.
    EXPECT_FALSE(popup.eventFilter(&popup, &deactivate)) << "the event must not be swallowed";
    EXPECT_FALSE(popup.isVisible());

    popup.showAt(QPoint(10, 10));
    ASSERT_TRUE(popup.isVisible());
    // sendEvent passes through the filters installed on the popup, so this hides it only if the
    // filter is really installed.
    QApplication::sendEvent(&popup, &deactivate);
    EXPECT_FALSE(popup.isVisible());

    popup.showAt(QPoint(30, 40));
    EXPECT_TRUE(popup.isVisible()) << "hiding does not end the popup";
    EXPECT_EQ(popup.pos(), QPoint(30, 40));
}

// One title length, and whether the label is expected to shorten it.
struct TitleCase
{
    const char* name;
    int repeat; // how often "Favourite " is repeated
    bool elided;
};

class CollectTitleTest : public ::testing::TestWithParam<TitleCase>
{
};

// Builds the title by repeating a word, then checks the label against its expected shortening.
TEST_P(CollectTitleTest, LongTitlesAreElidedWithTheWholeTitleAsToolTip)
{
    QCollectItem row;
    QString title;
    for (int i = 0; i < GetParam().repeat; ++i) {
        title += "Favourite ";
    }
    // Drops the trailing space the loop leaves, so the stored title has no padding.
    title = title.trimmed();
    row.setTitle(title);
    auto* label = row.findChild<QLabel*>("labelCollectText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(row.title(), title);
    if (GetParam().elided) {
        // An elided text ends with the ellipsis U+2026, and its width in the label's own font must
        // fit 320 pixels.
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), 320);
        EXPECT_EQ(label->toolTip(), title);
    } else {
        EXPECT_EQ(label->text(), title);
        // An unshortened title sets no tool tip at all.
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
}

// One "Favourite" fits. Sixty repeats, about 600 characters, must be elided.
INSTANTIATE_TEST_SUITE_P(Cases, CollectTitleTest,
                         ::testing::Values(TitleCase{"Short", 1, false}, TitleCase{"Long", 60, true}),
                         [](const ::testing::TestParamInfo<TitleCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// The icon is taken to be the row's label other than labelCollectText. It has a fixed 16x16 size,
// so a 32-pixel PNG is only shown scaled down.
TEST(CollectItem, IconFromImageBytesOrNone)
{
    QCollectItem row;
    QLabel* icon = nullptr;
    for (QLabel* label : row.findChildren<QLabel*>()) {
        if (label->objectName() != "labelCollectText") {
            icon = label;
        }
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(16, 16));

    row.setIcon(dbtest::pngBytes(32));
    EXPECT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(icon->hasScaledContents());

    // Bytes that do not decode as an image clear the earlier pixmap rather than keeping it.
    row.setIcon(QByteArray("not an image"));
    EXPECT_TRUE(icon->pixmap(Qt::ReturnByValue).isNull());
}

} // namespace
