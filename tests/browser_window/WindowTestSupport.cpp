#include "WindowTestSupport.h"

#include "ui_QMainWidget.h"

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QHistoryDatabase.h"
#include "QWebPage.h"
#include "QWebTab.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The web engine shares its OpenGL contexts with the widgets, which has to be
// said before the application object exists (the browser's main does it).
const bool g_sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

namespace windowtest {

void prepareBrowser(const QString& startPage)
{
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        // The engine's sandbox cannot run as root; the test (never the
        // product) turns it off then.
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        QGlobal::init();
        QHistoryDatabase::instance();
        // Closed with the application, as the browser's own shut-down does:
        // at static destruction Qt's SQL driver would already be gone and the
        // connection's results would be left behind.
        qAddPostRoutine(QHistoryDatabase::release);
    }
    QBrowserApp::setStartPage(startPage);
    QMainWidget::setWindowStateDelay(0);
}

std::unique_ptr<QMainWidget> makeWindow(const QStringList& arguments)
{
    auto window = std::make_unique<QMainWidget>(nullptr, arguments);
    window->move(40, 40);
    window->show();
    return window;
}

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget* target, const QPoint& from, const QPoint& to, int steps)
{
    sendMouse(target, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        sendMouse(target, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void expectTabsSideBySide(QMainWidget* window)
{
    // Layouts settle from the inside out, one posted request per level, as
    // the event loop does before it paints.
    for (int level = 0; level < 8; ++level) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    int right = 0;
    for (QWebPage* page : window->pages()) {
        QWebTab* tab = page->tab();
        if (!tab->isVisible()) {
            continue;
        }
        EXPECT_EQ(tab->x(), right) << tab->title().toStdString();
        right = tab->x() + tab->width();
    }
    EXPECT_LE(right, window->form()->frameTab->width());
}

} // namespace windowtest
