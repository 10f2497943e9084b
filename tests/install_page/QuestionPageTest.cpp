// The help page: hidden, of the window's page size, its tutorial titles inert.

#include "PageFixture.h"

#include "QQuestionPage.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QuestionPageTest : public testing::Test
{
protected:
    void SetUp() override { prepareRepairToolUi(); }
};

const char* const kItems[] = {"labelItemText1", "labelItemText2", "labelItemText3", "labelItemText4"};

// Fault caught: a help page that shows itself (no tab leads to it) or is
// smaller than the main window's page area.
TEST_F(QuestionPageTest, StaysHiddenAtThePageSize)
{
    QWidget window;
    QQuestionPage page(&window);
    window.show();
    EXPECT_TRUE(page.isHidden());
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(page.minimumSize(), QSize(800, 612));
    EXPECT_GE(page.width(), 800);
    EXPECT_GE(page.height(), 612);
}

// Fault caught: a mistyped title, a title without the pointing hand, or the
// form's placement lost.
TEST_F(QuestionPageTest, TitlesAndTheirPlaces)
{
    QQuestionPage page;
    const struct
    {
        const char* name;
        QRect geometry; // null: laid out by frameItems
        const char* text;
    } widgets[] = {
        {"labelImage21", {30, 12, 740, 130}, ""},
        {"labelText21", {32, 169, 8, 8}, ""},
        {"labelText22",
         {50, 162, 700, 21},
         "如果修复后，仍无法正常使用，请先查看以下教程文章，或联系客服人员。"},
        {"labelItemText1", {}, "【1】如何检查是否已安装Flash Player"},
        {"labelItemText2", {}, "【2】Flash Player安装出现错误该如何解决？"},
        {"labelItemText3", {}, "【3】\"必要组件\"与\"地区不相容\"如何解决？"},
        {"labelItemText4", {}, "【4】不同浏览器中手动启用Flash Player"},
    };
    for (const auto& w : widgets) {
        auto* label = page.findChild<QLabel*>(w.name);
        ASSERT_NE(label, nullptr) << w.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(w.text)) << w.name;
        if (!w.geometry.isNull()) {
            EXPECT_EQ(label->geometry(), w.geometry) << w.name;
        }
    }
    auto* frame = page.findChild<QFrame*>("frameItems");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(50, 198, 700, 360));
    for (const char* name : kItems) {
        auto* label = page.findChild<QLabel*>(name);
        EXPECT_EQ(label->parentWidget(), frame) << name;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << name;
    }
}

// Fault caught: a click on a title that opens something, changes the page or
// is swallowed by the page's event filter.
TEST_F(QuestionPageTest, ClickingATitleDoesNothing)
{
    QQuestionPage page;
    page.show();
    const QWidgetList before = QApplication::topLevelWidgets();
    for (const char* name : kItems) {
        auto* label = page.findChild<QLabel*>(name);
        const QString text = label->text();
        int presses = 0;
        struct Probe : QObject
        {
            int* count;
            explicit Probe(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::MouseButtonPress) {
                    ++*count;
                }
                return false;
            }
        } probe(&presses);
        // The filter installed last runs first: installing the page again puts
        // it before the probe, which then sees the press only when the page
        // passed it on.
        label->installEventFilter(&probe);
        label->installEventFilter(&page);
        QTest::mouseClick(label, Qt::LeftButton);
        label->removeEventFilter(&probe);
        EXPECT_EQ(presses, 1) << name;
        EXPECT_EQ(label->text(), text) << name;
    }
    EXPECT_EQ(QApplication::topLevelWidgets(), before);
    EXPECT_TRUE(page.isVisible());
}

// Fault caught: the style sheet not loaded (an unregistered resource) or its
// rule for the titles missing.
TEST_F(QuestionPageTest, StyleSheetColoursTheTitlesAndHoverHighlights)
{
    QQuestionPage page;
    EXPECT_TRUE(page.styleSheet().contains("QLabel#labelImage21"));
    page.show();
    auto* label = page.findChild<QLabel*>("labelItemText1");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#444444"));
    EXPECT_EQ(label->font().pixelSize(), 14);
    EXPECT_TRUE(label->testAttribute(Qt::WA_Hover)) << "the :hover rule makes the style track hovering";

    // The hover colour appears in the painted text while the mouse is over it.
    const auto containsColour = [](const QImage& image, QRgb colour) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                    return true;
                }
            }
        }
        return false;
    };
    const QRgb hover = QColor("#347AEB").rgb();
    EXPECT_FALSE(containsColour(label->grab().toImage(), hover));
    label->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_TRUE(containsColour(label->grab().toImage(), hover));
    label->setAttribute(Qt::WA_UnderMouse, false);
}

// Fault caught: the help page's rules lost under the main window's style sheet.
TEST_F(QuestionPageTest, OwnStyleSheetAppliesInsideAStyledWindow)
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel#ItemText { color: #347AEB; }"));
    QQuestionPage page(&window);
    page.show();
    window.show();
    auto* hint = page.findChild<QLabel*>("labelText22");
    EXPECT_EQ(hint->font().pixelSize(), 16);
    EXPECT_TRUE(hint->font().bold());
    EXPECT_EQ(page.findChild<QLabel*>("labelItemText2")->palette().color(QPalette::WindowText),
              QColor("#444444"));
}

} // namespace
