#include "QHistoryItem.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct MouseCase
{
    const char* name;
    Qt::MouseButton press;
    Qt::MouseButton release;
    bool releaseOutside;
    bool clicked;
};

// Catches rows that play on a right click, that miss a click whose release
// lands outside the row (the row holds the grab), or that take a release
// without a left press for a click.
TEST(HistoryItem, OnlyALeftPressAndReleaseIsAClick)
{
    const MouseCase cases[] = {
        {"left press and release", Qt::LeftButton, Qt::LeftButton, false, true},
        {"left press, release outside", Qt::LeftButton, Qt::LeftButton, true, true},
        {"right press and release", Qt::RightButton, Qt::RightButton, false, false},
        {"right press, left release", Qt::RightButton, Qt::LeftButton, false, false},
        {"left press, right release", Qt::LeftButton, Qt::RightButton, false, false},
    };
    for (const MouseCase& c : cases) {
        QHistoryItem row(QStringLiteral("/tmp/a.swf"));
        row.resize(300, 20);
        row.show();
        QSignalSpy clicked(&row, &QHistoryItem::item_clicked);
        QSignalSpy removed(&row, &QHistoryItem::item_remove);
        const QPoint inside(40, 10);
        QTest::mousePress(&row, c.press, Qt::NoModifier, inside);
        QTest::mouseRelease(&row, c.release, Qt::NoModifier, c.releaseOutside ? QPoint(-50, 200) : inside);
        EXPECT_EQ(clicked.count(), c.clicked ? 1 : 0) << c.name;
        if (c.clicked && !clicked.isEmpty()) {
            EXPECT_EQ(clicked.first().first().value<QHistoryItem*>(), &row) << c.name;
        }
        EXPECT_EQ(removed.count(), 0) << c.name;
    }
}

// Catches a press on the file name that does not count as a press on the row.
TEST(HistoryItem, PressOnTheNameCountsForTheRow)
{
    QHistoryItem row(QStringLiteral("/tmp/a.swf"));
    row.resize(300, 20);
    row.show();
    auto* name = row.findChild<QLabel*>(QStringLiteral("labelText1"));
    ASSERT_NE(name, nullptr);
    QSignalSpy clicked(&row, &QHistoryItem::item_clicked);
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

// Catches a close button that plays the file or does not ask for removal.
TEST(HistoryItem, CloseButtonAsksForRemovalOnly)
{
    QHistoryItem row(QStringLiteral("/tmp/a.swf"));
    row.resize(300, 20);
    row.show();
    auto* close = row.findChild<QPushButton*>(QStringLiteral("btnHistoryClose"));
    ASSERT_NE(close, nullptr);
    QSignalSpy clicked(&row, &QHistoryItem::item_clicked);
    QSignalSpy removed(&row, &QHistoryItem::item_remove);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
}

// Catches a long name that overflows the row or loses its full form, and a
// tooltip on a name that is shown whole.
TEST(HistoryItem, LongNamesAreElidedWithTheNameAsTooltip)
{
    const QString longName = QStringLiteral("a very long name of a flash movie that does not fit.swf");
    struct Case
    {
        QString name;
        bool elided;
    } cases[] = {{longName, true}, {QStringLiteral("a.swf"), false}};
    for (const Case& c : cases) {
        QHistoryItem row(QStringLiteral("/tmp/dir/") + c.name);
        row.resize(160, 20);
        row.show();
        QApplication::processEvents();
        auto* label = row.findChild<QLabel*>(QStringLiteral("labelText1"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text() != c.name, c.elided) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), c.elided ? c.name : QString()) << c.name.toStdString();
        EXPECT_EQ(row.path(), QStringLiteral("/tmp/dir/") + c.name);
    }
}

// Catches a setPath that leaves the old path behind or rewrites the label.
TEST(HistoryItem, SetPathKeepsTheLabel)
{
    QHistoryItem row(QStringLiteral("/tmp/a.swf"));
    row.resize(300, 20);
    row.show();
    QApplication::processEvents();
    auto* label = row.findChild<QLabel*>(QStringLiteral("labelText1"));
    ASSERT_NE(label, nullptr);
    row.setPath(QStringLiteral("/tmp/b.swf"));
    EXPECT_EQ(row.path(), QStringLiteral("/tmp/b.swf"));
    EXPECT_EQ(label->text(), QStringLiteral("a.swf"));
}

} // namespace
