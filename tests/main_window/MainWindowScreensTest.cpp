// Pictures of the main window on a real X server, left in the artifacts
// folder for a reviewer (they are looked at, not compared).

#include "WindowFixture.h"

#include "QInstallPage.h"
#include "QMainWidget.h"

#include "RasterWindow.h"
#include "Screenshot.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

void showHelpPage(WindowHarness& h)
{
    // No tab leads to the help page; the picture puts it where the pages go.
    QMainWidget& w = h.window();
    auto* layout = w.findChild<QHBoxLayout*>(QStringLiteral("hLayoutPage"));
    delete layout->replaceWidget(w.pages().first(), w.pages().at(3));
    w.pages().first()->hide();
    w.pages().at(3)->show();
}

void failedScan(WindowHarness& h)
{
    h.installPage().findChild<QPushButton*>(QStringLiteral("btnRepairFlash"))->click();
    const char* const texts[] = {"正在检查Flash插件是否已安装", "正在检查Flash插件是否成功加载",
                                 "正在检查Flash插件的版本号", "正在检查是否存在更新版本的Flash插件"};
    const bool passed[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        emit h.worker().item_checking(QString::fromUtf8(texts[i]));
        emit h.worker().progress(16 * (i + 1));
        emit h.worker().item_finished(passed[i]);
    }
    emit h.worker().item_checking(QString::fromUtf8("正在重新加载Flash设置"));
}

struct Shot
{
    const char* name;
    std::function<void(WindowHarness&)> reach;
};

const Shot kShots[] = {
    {"tab0_install", [](WindowHarness&) {}},
    {"tab1_play", [](WindowHarness& h) { h.clickTab(1); }},
    {"tab2_preview", [](WindowHarness& h) { h.clickTab(2); }},
    {"help_page", showHelpPage},
    {"install_failed_row", failedScan},
};

class MainWindowScreens : public testing::TestWithParam<Shot>
{
};

// Fault caught: a window that renders blank or unstyled (style sheet or
// pictures not loaded), and a reviewer without pictures of it.
TEST_P(MainWindowScreens, SavesAPicture)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    // Shown the way the application shows it.
    rasterwindow::show(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    GetParam().reach(h);
    QTest::qWait(50);

    // The pages need 800 x 612 beside the 200 of the left column and under
    // the 48 of the title strip; the window's border adds a pixel each side.
    screenshot::check(&w, QSize(1002, 662), 32, QStringLiteral("main_window_%1.png").arg(GetParam().name));
}

// Fault caught: the main window made on a surface that loads the OpenGL
// driver before it appears, or the raster-only choice leaking to the windows
// made after it (which may hold web pages).
TEST(MainWindowSurface, MainWindowIsRasterOnlyAndLaterWindowsAreNot)
{
    WindowHarness h;
    QMainWidget& w = h.window();
    rasterwindow::show(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_EQ(w.windowHandle()->surfaceType(), QSurface::RasterSurface);
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets));

    QWidget later;
    later.resize(200, 100);
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
    EXPECT_EQ(later.windowHandle()->surfaceType(), QSurface::RasterGLSurface);
}

INSTANTIATE_TEST_SUITE_P(Shots, MainWindowScreens, testing::ValuesIn(kShots),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
