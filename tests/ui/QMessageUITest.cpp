/*
 * Tests QMessageUI boxes and the switch in QMsgBox that picks between them and the classic
 * QMsgBox. Each modal test arms ModalHelper to inspect the box's widgets by object name and then
 * click a named button, so `showMessage` or the QMsgBox call returns that button's result. The
 * NewLookSwitch fixture installs `QMessageUI::showMessage` as the new-look function and resets
 * every static switch in TearDown, because these switches persist between tests in one process.
 */
#include "QMessageUI.h"

#include "CGlobal.h"
#include "ModalHelper.h"
#include "QMsgBox.h"
#include "TestEnv.h"
#include "UiTestFlavour.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kText = QStringLiteral("网络连接失败");

// One table row: the type passed to `showMessage`, which buttons must be visible and where, the
// button to click, and the value `showMessage` must return.
struct LayoutCase
{
    int type;
    bool apply;
    bool cancel;
    QRect applyGeometry;
    QRect cancelGeometry;
    const char* answer;
    int result;
    const char* fault;
};

class MessageUILayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(MessageUILayout, SingleButtonMovesToTheMiddle)
{
    const LayoutCase& c = GetParam();
    QWidget parent;
    parent.setGeometry(200, 100, 800, 600);
    parent.show();
    auto inspect = [&](QWidget* modal) {
        // The ASSERT only leaves the lambda, so a wrong class skips the widget checks below it.
        ASSERT_STREQ(modal->metaObject()->className(), "QMessageUI");
        auto* apply = modal->findChild<QPushButton*>("btnMessageApply");
        auto* cancel = modal->findChild<QPushButton*>("btnMessageCancel");
        EXPECT_EQ(apply->isVisible(), c.apply);
        EXPECT_EQ(cancel->isVisible(), c.cancel);
        if (c.apply) {
            EXPECT_EQ(apply->geometry(), c.applyGeometry) << c.fault;
        }
        if (c.cancel) {
            EXPECT_EQ(cancel->geometry(), c.cancelGeometry) << c.fault;
        }
        EXPECT_EQ(modal->findChild<QLabel*>("labelMessageText")->text(), kText);
        // A fixed 444×220 box on an 800×600 parent is expected at offset ((800 − 444) / 2, (600 −
        // 220) / 2) = (178,190).
        EXPECT_EQ(modal->size(), QSize(444, 220));
        EXPECT_EQ(modal->pos(), parent.mapToGlobal(QPoint((800 - 444) / 2, (600 - 220) / 2)))
            << "the box is not centred on its parent";
        // One screenshot per type, saved to the artifacts directory for inspection.
        modal->grab().save(testenv::artifactsDir() + QStringLiteral("/ui_message_ui_type%1.png").arg(c.type));
    };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click(c.answer)));
    EXPECT_EQ(QMessageUI::showMessage(&parent, kText, c.type), c.result);
    EXPECT_TRUE(helper.answered());
}

// A lone 100-wide button sits at x = (444 − 100) / 2 = 172. A pair of buttons is 210 wide with a
// 10 px gap, so it starts at (444 − 210) / 2 = 117 and the second button at 117 + 100 + 10 = 227.
INSTANTIATE_TEST_SUITE_P(Table, MessageUILayout,
                         testing::Values(LayoutCase{1,
                                                    true,
                                                    false,
                                                    {172, 153, 100, 40},
                                                    {},
                                                    "btnMessageApply",
                                                    1,
                                                    "the lone apply button stays off-centre"},
                                         LayoutCase{2,
                                                    false,
                                                    true,
                                                    {},
                                                    {172, 153, 100, 40},
                                                    "btnMessageCancel",
                                                    0,
                                                    "the lone cancel button stays off-centre"},
                                         LayoutCase{3,
                                                    true,
                                                    true,
                                                    {117, 153, 100, 40},
                                                    {227, 153, 100, 40},
                                                    "btnMessageClose",
                                                    0,
                                                    "two buttons are moved"}));

// Catches: a picture of the new look's style sheet missing from Vestra's
// resources.
TEST(MessageUISheet, PicturesAreSupplied)
{
    // The test expects an empty list for the message sheet, meaning every picture it refers to is
    // found.
    EXPECT_EQ(missingPictures(QStringLiteral(":/qss/message.css")), QStringList());
}

class NewLookSwitch : public testing::Test
{
protected:
    // Only installs the new-look function; each test decides with `setShowNewUI` whether it is
    // used.
    void SetUp() override { QMsgBox::setNewLook(&QMessageUI::showMessage); }
    void TearDown() override
    {
        QMsgBox::setShowNewUI(false);
        QMsgBox::setNewLook(nullptr);
        QMsgBox::setCloseWhenDeactivateSwitch(nullptr);
        CGlobal::setCloseWhenDeactivate(false);
    }
};

TEST_F(NewLookSwitch, ParentOverloadsTakeTheNewLook)
{
    QMsgBox::setShowNewUI(true);
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    auto inspect = [](QWidget* modal) {
        ASSERT_STREQ(modal->metaObject()->className(), "QMessageUI") << "the switch is ignored";
        EXPECT_EQ(modal->findChild<QPushButton*>("btnMessageApply")->geometry().x(), 172);
        EXPECT_FALSE(modal->findChild<QPushButton*>("btnMessageCancel")->isVisible());
    };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click("btnMessageApply")));
    // With a parent and the switch on, the call must open a QMessageUI with a lone centred apply
    // button and return 1 for it.
    EXPECT_EQ(QMsgBox::showToolTip(&parent, kText), 1);
}

TEST_F(NewLookSwitch, OverloadWithoutParentKeepsTheClassicBox)
{
    QMsgBox::setShowNewUI(true);
    auto inspect = [](QWidget* modal) { EXPECT_STREQ(modal->metaObject()->className(), "QMsgBox"); };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click("btnOk")));
    // The overload without a parent must keep the classic box even though the switch is on.
    EXPECT_EQ(QMsgBox::showToolTip(kText), 1);
}

TEST_F(NewLookSwitch, SwitchOffKeepsTheClassicBox)
{
    QWidget parent;
    parent.show();
    auto inspect = [](QWidget* modal) { EXPECT_STREQ(modal->metaObject()->className(), "QMsgBox"); };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click("btnClose")));
    // With the switch left off, `showError` shows the classic box, and clicking `btnClose` returns
    // 0.
    EXPECT_EQ(QMsgBox::showError(&parent, kText, 1), 0);
}

// Makes the protected `onWindowDeactivate` callable from the test.
class DeactivatingBox : public QMsgBox
{
public:
    using QMsgBox::onWindowDeactivate;
};

TEST_F(NewLookSwitch, CGlobalSwitchArmsTheCloseTimer)
{
    // For each value of CGlobal's switch, a fresh box is deactivated; the named timer must exist
    // and be running only when the switch is on.
    QMsgBox::setCloseWhenDeactivateSwitch(&CGlobal::isCloseWhenDeactivate);
    for (bool on : {false, true}) {
        CGlobal::setCloseWhenDeactivate(on);
        DeactivatingBox box;
        box.onWindowDeactivate();
        auto* timer = box.findChild<QTimer*>("closeWhenDeactivateTimer");
        EXPECT_EQ(timer != nullptr && timer->isActive(), on) << "CGlobal's switch is not read";
    }
}

} // namespace
