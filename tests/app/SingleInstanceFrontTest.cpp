// The single-instance guard on a real X server, where windows have a
// stacking order: a later start must bring the first one's window forward.

#include "AppTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 10000;

// Catches: a first instance that only activates its window, which leaves it
// behind the window that covers it (no window manager restacks it here).
TEST(SingleInstanceFront, LaterStartBringsTheCoveredWindowForward)
{
    const QString server = apptest::uniqueName("front");
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(apptest::probePath(), {"-mode=guard", "-server=" + server, "-covered"});
    ASSERT_EQ(apptest::waitForLine(first, "front").toStdString(), "front cover");
    ASSERT_EQ(apptest::waitForLine(first, "ready").toStdString(), "ready");

    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start(apptest::probePath(), {"-mode=guard", "-server=" + server});
    ASSERT_TRUE(later.waitForFinished(kWaitMs));
    EXPECT_EQ(later.exitCode(), 0);

    EXPECT_EQ(apptest::waitForLine(first, "accepted").toStdString(), "accepted normal");
    EXPECT_EQ(apptest::waitForLine(first, "front").toStdString(), "front main");
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
