#include "QBaseDialog.h"

#include "ModalHelper.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    Qt::Key key;
    int result;
    const char* fault;
};

class BaseDialogKeys : public testing::TestWithParam<KeyCase>
{
};

TEST_P(BaseDialogKeys, CloseThroughTheHooksAndExecActiveReturnsTheResult)
{
    QBaseDialog dialog;
    dialog.initDialog(QString());
    ModalHelper helper(ModalHelper::key(GetParam().key));
    EXPECT_EQ(dialog.execActive(), GetParam().result) << GetParam().fault;
    EXPECT_TRUE(helper.answered());
}

INSTANTIATE_TEST_SUITE_P(Table, BaseDialogKeys,
                         testing::Values(KeyCase{Qt::Key_Escape, QDialog::Rejected, "Esc does not reject"},
                                         KeyCase{Qt::Key_Return, QDialog::Accepted, "Return does not accept"},
                                         KeyCase{Qt::Key_Enter, QDialog::Accepted,
                                                 "keypad Enter does not accept"}));

// A dialog whose hooks ignore the keys: only the hooks may close it.
class KeepOpenDialog : public QBaseDialog
{
protected:
    void onKeyEscape() override { ++escapes; }
    void onKeyEnter() override { ++enters; }

public:
    int escapes = 0;
    int enters = 0;
};

TEST(BaseDialogKeys, QDialogsOwnKeyHandlingDoesNotRun)
{
    KeepOpenDialog dialog;
    dialog.initDialog(QString());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.escapes, 1);
    EXPECT_EQ(dialog.enters, 1);
    EXPECT_TRUE(dialog.isVisible()) << "QDialog's Esc or default-button handling closed the dialog";
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

struct DragCase
{
    Qt::MouseButton button;
    bool moves;
    const char* fault;
};

class BaseDialogDrag : public testing::TestWithParam<DragCase>
{
};

TEST_P(BaseDialogDrag, FollowsTheLeftButtonOnly)
{
    QBaseDialog dialog;
    dialog.initDialog(QString());
    dialog.resize(200, 120);
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();
    const QPoint grab = start + QPoint(30, 20);
    const Qt::MouseButton button = GetParam().button;

    sendMouse(&dialog, QEvent::MouseButtonPress, grab, button, button);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(50, 40), Qt::NoButton, button);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(70, -10), Qt::NoButton, button);
    const QPoint expected = GetParam().moves ? start + QPoint(70, -10) : start;
    EXPECT_EQ(dialog.pos(), expected) << GetParam().fault;

    sendMouse(&dialog, QEvent::MouseButtonRelease, grab + QPoint(70, -10), button, Qt::NoButton);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(200, 200), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), expected) << "the dialog still follows the pointer after the release";
}

INSTANTIATE_TEST_SUITE_P(Table, BaseDialogDrag,
                         testing::Values(DragCase{Qt::LeftButton, true, "the grab point does not stay fixed"},
                                         DragCase{Qt::RightButton, false,
                                                  "a right-button drag moves the dialog"}));

} // namespace
