// The frameless window moves and resizes itself with the mouse, and comes
// to the front for link messages. A window without tabs: no page loads.

#include "WindowTestSupport.h"
#include "ui_QMainWidget.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class WindowDragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        windowtest::prepareBrowser(QStringLiteral("about:blank"));
        // An argument without ':' opens no tab.
        m_window = windowtest::makeWindow({QStringLiteral("Ambrel"), QStringLiteral("no-tab")});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_TRUE(m_window->pages().isEmpty());
    }

    QPoint global(QWidget* widget, const QPoint& local) const { return widget->mapToGlobal(local); }

    // The widget under a global point, which receives the mouse there.
    QWidget* under(const QPoint& point) const
    {
        QWidget* child = m_window->childAt(m_window->mapFromGlobal(point));
        return child ? child : m_window.get();
    }

    std::unique_ptr<QMainWidget> m_window;
};

// Catches a title row that does not drag, a press on a button that drags the
// window, a right edge that moves the window, and a left edge that keeps
// moving the window once the minimum width has been reached.
TEST_F(WindowDragTest, MovesAndResizesWithTheMouse)
{
    Ui::QMainWidgetClass* ui = m_window->form();
    const QPoint titlePoint = global(ui->frameTitle, QPoint(ui->frameTitle->width() / 2, 10));
    ASSERT_EQ(under(titlePoint), ui->frameTitle);
    const QPoint start = m_window->pos();
    windowtest::drag(ui->frameTitle, titlePoint, titlePoint + QPoint(30, 40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->pos() == start + QPoint(30, 40); }, 5000))
        << m_window->pos().x() << "," << m_window->pos().y();
    EXPECT_EQ(m_window->size(), QSize(1240, 840));

    const QPoint moved = m_window->pos();
    for (QWidget* button : {static_cast<QWidget*>(ui->btnMin), static_cast<QWidget*>(ui->btnAppend),
                            static_cast<QWidget*>(ui->editUrl)}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QPoint on = global(button, button->rect().center());
        windowtest::drag(button, on, on + QPoint(60, 70), 3);
        EXPECT_EQ(m_window->pos(), moved);
        EXPECT_EQ(m_window->size(), QSize(1240, 840));
    }
    EXPECT_FALSE(m_window->isMinimized());

    const QRect before = m_window->geometry();
    const QPoint rightEdge(before.right() - 1, before.center().y());
    ASSERT_EQ(QMainWidget::edgeCode(rightEdge, before), QMainWidget::EdgeRight);
    windowtest::drag(under(rightEdge), rightEdge, rightEdge + QPoint(60, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->width() == before.width() + 60; }, 5000));
    EXPECT_EQ(m_window->pos(), before.topLeft());
    EXPECT_EQ(m_window->height(), before.height());

    const QRect wide = m_window->geometry();
    const int minimum = m_window->minimumWidth();
    ASSERT_GT(minimum, 0);
    const QPoint leftEdge(wide.left() + 1, wide.center().y());
    ASSERT_EQ(QMainWidget::edgeCode(leftEdge, wide), QMainWidget::EdgeLeft);
    const int steps = 20;
    const int distance = wide.width() - minimum + 200;
    windowtest::drag(under(leftEdge), leftEdge, leftEdge + QPoint(distance, 0), steps);
    QCoreApplication::processEvents();
    const QRect after = m_window->geometry();
    EXPECT_GT(after.width(), minimum);
    EXPECT_LT(after.width(), minimum + distance / steps + 1);
    EXPECT_EQ(after.right(), wide.right()) << "the left edge moved the window on";
    EXPECT_EQ(after.top(), wide.top());
}

// The cursor follows the border while no button is down.
TEST_F(WindowDragTest, CursorFollowsTheBorder)
{
    const QRect r = m_window->geometry();
    const struct
    {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{r.left() + 1, r.center().y()}, Qt::SizeHorCursor},
        {{r.center().x(), r.bottom() - 1}, Qt::SizeVerCursor},
        {{r.right() - 1, r.bottom() - 1}, Qt::SizeFDiagCursor},
        {{r.right() - 1, r.top() + 1}, Qt::SizeBDiagCursor},
        {r.center(), Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        windowtest::sendMouse(under(c.at), QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(m_window->cursor().shape(), c.shape);
    }
}

// Catches a minimised window that a "url:" message only raises, leaving it
// on the task bar; and messages that must change nothing.
TEST_F(WindowDragTest, LinkMessageRestoresTheMinimisedWindow)
{
    EXPECT_FALSE(m_window->form()->btnMenu->isVisible());
    m_window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->isMinimized(); }, 5000));
    for (const char* ignored : {"foo:http://x/", ":url", "url", "noise"}) {
        m_window->onRecvMessage(QString::fromLatin1(ignored));
        EXPECT_TRUE(m_window->isMinimized()) << ignored;
    }
    m_window->onRecvMessage(QStringLiteral("URL:"));
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(m_window->pages().isEmpty()) << "an empty URL opens no tab";
}

// The window buttons: maximise and restore by btnMax's checked state,
// minimise, close.
TEST_F(WindowDragTest, WindowButtons)
{
    Ui::QMainWidgetClass* ui = m_window->form();
    QTest::mouseClick(ui->btnMax, Qt::LeftButton);
    EXPECT_TRUE(ui->btnMax->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->isMaximized(); }, 5000));
    QTest::mouseClick(ui->btnMax, Qt::LeftButton);
    EXPECT_FALSE(ui->btnMax->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->isMaximized(); }, 5000));
    QTest::mouseClick(ui->btnMin, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->isMinimized(); }, 5000));
    m_window->showNormal();

    // The test process has no event loop to end.
    QApplication::setQuitOnLastWindowClosed(false);
    QTest::mouseClick(ui->btnClose, Qt::LeftButton);
    EXPECT_FALSE(m_window->isVisible());
    QApplication::setQuitOnLastWindowClosed(true);
}

// With no tab and a window narrower than the title row, a relayout divides
// by nothing.
TEST_F(WindowDragTest, RelayoutWithoutTabsInANarrowWindow)
{
    m_window->setMinimumWidth(0);
    m_window->resize(60, m_window->height());
    m_window->relayoutTabs();
    EXPECT_TRUE(m_window->pages().isEmpty());
    EXPECT_EQ(m_window->form()->hLayoutTabs->count(), 0);
}

} // namespace
