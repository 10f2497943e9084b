// The main window's rules as pure functions: how the tab strip shares the
// title row, which part of the border the mouse is on, and where a drag
// takes the window.

#include "QMainWidget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TabCase
{
    const char* name;
    int windowWidth;
    int count;
    std::vector<int> widths;
};

std::vector<int> repeat(int count, int width)
{
    return std::vector<int>(std::size_t(count), width);
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Catches wrong widths and remainders (1070 pixels of tab strip at 1240),
// the oldest tabs not giving way first, a division by zero when no tab
// exists or when not even one tab fits, and the newest tab vanishing in a
// narrow window.
TEST(TabWidths, Table)
{
    const std::vector<TabCase> cases = {
        {"no tab", 1240, 0, {}},
        {"one tab", 1240, 1, {220}},
        {"two tabs", 1240, 2, {220, 220}},
        {"three tabs", 1240, 3, {220, 220, 220}},
        {"four tabs", 1240, 4, {220, 220, 220, 220}},
        {"five tabs share 1070 evenly", 1240, 5, repeat(5, 214)},
        {"seven tabs: the first six get the remainder", 1240, 7, concat({repeat(6, 153), {152}})},
        {"eleven tabs still fit at 97", 1240, 11, concat({repeat(3, 98), repeat(8, 97)})},
        {"twelve tabs: the oldest gives way", 1240, 12, concat({{0}, repeat(3, 98), repeat(8, 97)})},
        {"twenty tabs: nine oldest give way", 1240, 20, concat({repeat(9, 0), repeat(3, 98), repeat(8, 97)})},
        {"narrower than one tab: the newest stays", 200, 3, {0, 0, 96}},
        {"narrower than the title row", 100, 1, {96}},
        {"no width at all", 0, 2, {0, 96}},
        {"no tab in a narrow window", 50, 0, {}},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<int> widths = QMainWidget::tabWidths(c.windowWidth, c.count);
        EXPECT_EQ(std::vector<int>(widths.begin(), widths.end()), c.widths);
    }
}

// Catches a wrong order of the tests (corners before sides), an off-by-one
// at the 3-pixel border and the wrong cursor shape for a code.
TEST(EdgeCode, TableAtTheThreePixelBorder)
{
    // left 100, right 899, top 100, bottom 699.
    const QRect r(100, 100, 800, 600);
    const struct
    {
        QPoint p;
        int code;
        Qt::CursorShape cursor;
    } cases[] = {
        {{100, 100}, 13, Qt::SizeFDiagCursor}, {{103, 103}, 13, Qt::SizeFDiagCursor},
        {{899, 100}, 14, Qt::SizeBDiagCursor}, {{896, 103}, 14, Qt::SizeBDiagCursor},
        {{100, 699}, 16, Qt::SizeBDiagCursor}, {{103, 696}, 16, Qt::SizeBDiagCursor},
        {{899, 699}, 17, Qt::SizeFDiagCursor}, {{896, 696}, 17, Qt::SizeFDiagCursor},
        {{100, 400}, 10, Qt::SizeHorCursor},   {{103, 400}, 10, Qt::SizeHorCursor},
        {{104, 400}, 0, Qt::ArrowCursor},      {{899, 400}, 11, Qt::SizeHorCursor},
        {{896, 400}, 11, Qt::SizeHorCursor},   {{895, 400}, 0, Qt::ArrowCursor},
        {{500, 100}, 12, Qt::SizeVerCursor},   {{500, 103}, 12, Qt::SizeVerCursor},
        {{500, 104}, 0, Qt::ArrowCursor},      {{500, 699}, 15, Qt::SizeVerCursor},
        {{500, 696}, 15, Qt::SizeVerCursor},   {{500, 695}, 0, Qt::ArrowCursor},
        {{500, 400}, 0, Qt::ArrowCursor},      {{104, 104}, 0, Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        const int code = QMainWidget::edgeCode(c.p, r);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(QMainWidget::edgeCursor(code), c.cursor);
    }
}

// Catches a left or top edge that moves the window on after the minimum
// has been reached, corners that move the wrong side, and the right and
// bottom edges moving the window at all.
TEST(DragGeometry, TableByEdgeCode)
{
    const QRect r(100, 100, 800, 600);
    const QSize minimum(400, 300);
    const struct
    {
        const char* name;
        int edge;
        QPoint d;
        QRect expected;
    } cases[] = {
        {"title row moves", 0, {10, 20}, {110, 120, 800, 600}},
        {"left edge widens", 10, {-10, 5}, {90, 100, 810, 600}},
        {"left edge narrows", 10, {399, 0}, {499, 100, 401, 600}},
        {"left edge stops at the minimum", 10, {400, 0}, r},
        {"left edge stops beyond the minimum", 10, {5000, 0}, r},
        {"right edge", 11, {10, 5}, {100, 100, 810, 600}},
        {"right edge leaves the minimum to Qt", 11, {-600, 0}, {100, 100, 200, 600}},
        {"top edge", 12, {5, -10}, {100, 90, 800, 610}},
        {"top edge stops at the minimum", 12, {0, 300}, r},
        {"top-left corner", 13, {-10, -20}, {90, 80, 810, 620}},
        {"top-left corner stops when one side would", 13, {500, -20}, r},
        {"top-right corner", 14, {10, -20}, {100, 80, 810, 620}},
        {"top-right corner stops", 14, {10, 400}, r},
        {"bottom edge", 15, {3, 10}, {100, 100, 800, 610}},
        {"bottom-left corner", 16, {-10, 20}, {90, 100, 810, 620}},
        {"bottom-left corner stops", 16, {500, 20}, r},
        {"bottom-right corner", 17, {10, 20}, {100, 100, 810, 620}},
        {"unknown code changes nothing", 5, {10, 20}, r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QMainWidget::dragGeometry(c.edge, r, c.d, minimum), c.expected);
    }
}

} // namespace
