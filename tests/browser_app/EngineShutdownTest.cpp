// The engine's part of the browser's shut-down.

#include "QBrowserApp.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Catches a page that was closed (deferred deletion) just before the event
// loop ended: nothing would ever delete it, so it would outlive its profile,
// which the engine reports as a page left alive at the profile's release.
TEST(EngineShutdown, PagesClosedAtTheLastMomentAreDeleted)
{
    QPointer<QWidget> page = new QWidget;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        page->deleteLater();
        loop.quit();
    });
    loop.exec();
    ASSERT_FALSE(page.isNull()) << "the loop ended before the deferred deletion ran";

    QBrowserApp::shutdown();
    EXPECT_TRUE(page.isNull());
}

} // namespace
