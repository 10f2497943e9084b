// The scan list's rows (QCheckItem) and the list itself (QMessageList).

#include "PageFixture.h"

#include "QCheckItem.h"
#include "QMessageList.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

class CheckRowsTest : public testing::Test
{
protected:
    void SetUp() override { prepareRepairToolUi(); }
};

QString iconSheet(QCheckItem& row)
{
    return row.findChild<QLabel*>("ItemIcon")->styleSheet();
}

QLabel* itemText(QCheckItem& row)
{
    return row.findChild<QLabel*>("ItemText");
}

QString framePicture(int n)
{
    return QStringLiteral("border-image:url(:/image/loading/%1.png);").arg(n);
}

void tick(QCheckItem& row, int timerId)
{
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(&row, &event);
}

// Fault caught: a new row without its first loading frame, an icon of the wrong
// size or a text that does not wrap.
TEST_F(CheckRowsTest, NewRowShowsFrameOneAndItsText)
{
    QCheckItem row(QStringLiteral("正在检查Flash插件的版本号"), nullptr);
    EXPECT_EQ(iconSheet(row), framePicture(1));
    EXPECT_EQ(row.findChild<QLabel*>("ItemIcon")->size(), QSize(16, 16));
    EXPECT_EQ(row.findChild<QLabel*>("ItemIcon")->minimumSize(), QSize(16, 16));
    EXPECT_EQ(row.findChild<QLabel*>("ItemIcon")->maximumSize(), QSize(16, 16));
    EXPECT_EQ(itemText(row)->text(), QStringLiteral("正在检查Flash插件的版本号"));
    EXPECT_TRUE(itemText(row)->wordWrap());
    EXPECT_FALSE(itemText(row)->property("status").isValid());
    EXPECT_NE(row.animationTimerId(), -1);

    QCheckItem bare(nullptr);
    EXPECT_EQ(itemText(bare)->text(), QString());
    EXPECT_EQ(iconSheet(bare), framePicture(1));
}

// Fault caught: an animation that stops at frame 12, skips a frame or asks for
// a frame 13 that does not exist.
TEST_F(CheckRowsTest, AnimationCyclesThroughTwelveFrames)
{
    QCheckItem row(QStringLiteral("x"), nullptr);
    const int timer = row.animationTimerId();
    QStringList seen;
    for (int i = 0; i < 26; ++i) {
        tick(row, timer);
        seen << iconSheet(row);
    }
    QStringList expected;
    for (int i = 0; i < 26; ++i) {
        expected << framePicture(i % 12 + 1);
    }
    EXPECT_EQ(seen, expected);
}

// Fault caught: a foreign timer (one of a base class) advancing the animation.
TEST_F(CheckRowsTest, OtherTimersDoNotAdvanceTheAnimation)
{
    QCheckItem row(QStringLiteral("x"), nullptr);
    tick(row, row.animationTimerId());
    tick(row, row.animationTimerId());
    ASSERT_EQ(iconSheet(row), framePicture(2));
    tick(row, row.animationTimerId() + 1000);
    EXPECT_EQ(iconSheet(row), framePicture(2));
}

struct StatusCase
{
    bool ok;
    const char* picture;
    const char* status;
};

class RowStatusTest : public CheckRowsTest, public testing::WithParamInterface<StatusCase>
{
};

// Fault caught: the result picture or the "status" property not set, the
// animation still running over the result, or a second status not replacing the first.
TEST_P(RowStatusTest, StatusSetsPictureAndPropertyAndEndsTheAnimation)
{
    const StatusCase& c = GetParam();
    QCheckItem row(QStringLiteral("x"), nullptr);
    const int timer = row.animationTimerId();
    row.setStatus(!c.ok);
    row.setStatus(c.ok);
    EXPECT_EQ(row.animationTimerId(), -1);
    EXPECT_EQ(iconSheet(row), QStringLiteral("border-image:url(%1);").arg(c.picture));
    EXPECT_EQ(itemText(row)->property("status").toString(), QString::fromLatin1(c.status));
    tick(row, timer);
    EXPECT_EQ(iconSheet(row), QStringLiteral("border-image:url(%1);").arg(c.picture))
        << "a late tick changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Statuses, RowStatusTest,
                         testing::Values(StatusCase{true, ":/image/label.normal.png", "normal"},
                                         StatusCase{false, ":/image/label.error.png", "error"}));

// Fault caught: the "status" property set without a re-polish, so the main
// window's rule for error rows never applies.
TEST_F(CheckRowsTest, ErrorRowTakesTheErrorColourAtOnce)
{
    QWidget host;
    host.setStyleSheet(QStringLiteral("QLabel#ItemText[status='error'] { color: #F78700; }"
                                      "QLabel#ItemText { color: #347AEB; }"));
    auto* row = new QCheckItem(QStringLiteral("x"), &host);
    host.show();
    EXPECT_EQ(itemText(*row)->palette().color(QPalette::WindowText), QColor("#347AEB"));
    row->setStatus(false);
    EXPECT_EQ(itemText(*row)->palette().color(QPalette::WindowText), QColor("#F78700"));
    row->setStatus(true);
    EXPECT_EQ(itemText(*row)->palette().color(QPalette::WindowText), QColor("#347AEB"));
}

// Fault caught: a picture that the rows name but skin.bin does not carry.
TEST_F(CheckRowsTest, EveryRowPictureExistsWithItsSize)
{
    QStringList pictures = {":/image/label.normal.png", ":/image/label.error.png"};
    for (int n = 1; n <= 12; ++n) {
        pictures << QStringLiteral(":/image/loading/%1.png").arg(n);
    }
    for (const QString& path : pictures) {
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_EQ(image.size(), QSize(16, 16)) << path.toStdString();
    }
}

// ---- QMessageList -------------------------------------------------------------------

// Fault caught: out-of-range indices answered with a row or a crash, and rows
// of another type handed out as check rows.
TEST_F(CheckRowsTest, ItemOutsideTheListOrOfAnotherTypeIsNull)
{
    QMessageList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.item(0), nullptr);
    auto* first = new QCheckItem(QStringLiteral("a"), &list);
    list.addItem(first);
    list.addItem(new QLabel(QStringLiteral("not a row"), &list));
    auto* third = new QCheckItem(QStringLiteral("c"), &list);
    list.addItem(third);
    ASSERT_EQ(list.count(), 3);
    const struct
    {
        int index;
        QCheckItem* row;
    } cases[] = {{-1, nullptr}, {0, first}, {1, nullptr}, {2, third}, {3, nullptr}, {100, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(list.item(c.index), c.row) << "index " << c.index;
    }
}

// Fault caught: rows left in the list after clear, or kept alive after it.
TEST_F(CheckRowsTest, ClearRemovesAndDeletesEveryRow)
{
    QMessageList list;
    list.clear();
    EXPECT_EQ(list.count(), 0);

    QList<QPointer<QCheckItem>> rows;
    for (int i = 0; i < 4; ++i) {
        rows << new QCheckItem(QString::number(i), &list);
        list.addItem(rows.last());
    }
    ASSERT_EQ(list.count(), 4);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.item(0), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.isNull());
    }
    auto* again = new QCheckItem(QStringLiteral("again"), &list);
    list.addItem(again);
    EXPECT_EQ(list.item(0), again);
}

// Fault caught: a list that scrolls sideways or lets its rows spread over the
// whole height instead of stacking them at the top.
TEST_F(CheckRowsTest, ListStacksRowsAtTheTopOfAScrollArea)
{
    QMessageList list;
    auto* area = list.findChild<QScrollArea*>("scrollAreaMsg");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(area->widgetResizable());
    EXPECT_EQ(area->minimumHeight(), 160);
    ASSERT_NE(area->widget(), nullptr);
    EXPECT_EQ(area->widget()->objectName(), QStringLiteral("scrollAreaMessage"));
    EXPECT_EQ(area->widget()->minimumHeight(), 160);
    auto* items = list.findChild<QVBoxLayout*>("vLayoutItems");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->spacing(), 12);

    auto* a = new QCheckItem(QStringLiteral("a"), &list);
    auto* b = new QCheckItem(QStringLiteral("b"), &list);
    list.addItem(a);
    list.addItem(b);
    list.resize(360, 400);
    list.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(a->y(), 0);
    EXPECT_EQ(b->y(), a->height() + 12);
    EXPECT_LT(b->geometry().bottom(), 100) << "the rows keep their height at the top";
}

} // namespace
