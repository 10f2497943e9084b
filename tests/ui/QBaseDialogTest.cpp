/*
 * Tests QBaseDialog: Esc and Enter routed through overridable hooks, dragging by the left button,
 * the window flags, attribute and shadow set by `initDialog`, `execCenter` placement, and
 * `setWidgetProperty` repolishing. Each modal run uses a ModalHelper made before the blocking exec
 * call. The helper acts on the modal widget once it appears (a key, or an inspection followed by a
 * key), so the exec returns. Parameter tables carry a message per row that is printed when that
 * row's check does not hold.
 */
#include "QBaseDialog.h"

#include "ModalHelper.h"
#include "QCustomShadowEffect.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One table row: the key sent, the result `execActive` must return, and the message printed
// otherwise.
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
    // Made before `execActive` because that call blocks until the helper answers; `answered()`
    // then shows that the helper's key, not some other path, ended the dialog.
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
    // The hooks only count the keys, so the dialog stays open unless QDialog's own handling runs.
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
    // `show` instead of exec, so `keyClick` is delivered at once and the test keeps control.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.escapes, 1);
    EXPECT_EQ(dialog.enters, 1);
    EXPECT_TRUE(dialog.isVisible()) << "QDialog's Esc or default-button handling closed the dialog";
}

// Builds the event with both the local position, mapped from the global one, and the global
// position; `sendEvent` delivers it before returning.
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

// The grab is at start + (30,20). The moves go to grab + (50,40) and then grab + (70,-10), so the
// dialog must end at start + (70,-10): the offset of the last move, not the sum of both, which
// keeps the grab point under the pointer.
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

    // On the press the button is both the trigger and the held state; the moves carry no trigger
    // but still report the button as held.
    sendMouse(&dialog, QEvent::MouseButtonPress, grab, button, button);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(50, 40), Qt::NoButton, button);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(70, -10), Qt::NoButton, button);
    const QPoint expected = GetParam().moves ? start + QPoint(70, -10) : start;
    EXPECT_EQ(dialog.pos(), expected) << GetParam().fault;

    // After the release, a move far away must leave the dialog where the drag ended.
    sendMouse(&dialog, QEvent::MouseButtonRelease, grab + QPoint(70, -10), button, Qt::NoButton);
    sendMouse(&dialog, QEvent::MouseMove, grab + QPoint(200, 200), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), expected) << "the dialog still follows the pointer after the release";
}

INSTANTIATE_TEST_SUITE_P(Table, BaseDialogDrag,
                         testing::Values(DragCase{Qt::LeftButton, true, "the grab point does not stay fixed"},
                                         DragCase{Qt::RightButton, false,
                                                  "a right-button drag moves the dialog"}));

struct InitCase
{
    bool shadow;
    const char* fault;
};

class BaseDialogInit : public testing::TestWithParam<InitCase>
{
};

// Catches: a dialog that keeps the system frame or an opaque background, a
// missing "dialog" property, and a shadow whose size or colour differs from the
// one the dialogs are drawn with (or one added when the caller asked for none).
TEST_P(BaseDialogInit, MakesAFramelessTranslucentToolWindow)
{
    QBaseDialog dialog;
    // Flags set first, so the test can tell whether `initDialog` replaces them or ORs its own in.
    dialog.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    dialog.initDialog(QString(), GetParam().shadow);
    EXPECT_EQ(dialog.windowFlags(), Qt::Tool | Qt::FramelessWindowHint)
        << "the flags were added, not replaced";
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog.property("dialog"), QVariant(true));
    auto* shadow = qobject_cast<QCustomShadowEffect*>(dialog.graphicsEffect());
    // ASSERT so that a null shadow is never read below.
    ASSERT_EQ(shadow != nullptr, GetParam().shadow) << GetParam().fault;
    if (shadow) {
        EXPECT_EQ(shadow->blurRadius(), 8.0);
        EXPECT_EQ(shadow->distance(), 1.0);
        EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 52));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BaseDialogInit,
                         testing::Values(InitCase{true, "the shadow is missing"},
                                         InitCase{false, "a shadow was added although none was asked for"}));

// Catches: a box opened over a window that is not centred on it, and a box
// without a parent moved to a computed place.
TEST(BaseDialogExecCenter, CentresOnTheParent)
{
    // The odd 801×601 size makes the halving visible: (801 − 300) / 2 = 250 and (601 − 200) / 2 =
    // 200 in integer arithmetic.
    QWidget parent;
    parent.setGeometry(150, 90, 801, 601);
    parent.show();
    QBaseDialog dialog(&parent);
    dialog.initDialog(QString());
    dialog.resize(300, 200);
    QPoint shownAt;
    // The position is read while the dialog is shown, before Return accepts it.
    ModalHelper helper(ModalHelper::inspectThen([&](QWidget* modal) { shownAt = modal->pos(); },
                                                ModalHelper::key(Qt::Key_Return)));
    EXPECT_EQ(dialog.execCenter(), QDialog::Accepted);
    EXPECT_EQ(shownAt, parent.mapToGlobal(QPoint((801 - 300) / 2, (601 - 200) / 2)));
}

TEST(BaseDialogExecCenter, WithoutParentKeepsItsPlace)
{
    // No parent: the dialog must stay at (40,30), and Escape gives Rejected.
    QBaseDialog dialog;
    dialog.initDialog(QString());
    dialog.resize(300, 200);
    dialog.move(40, 30);
    QPoint shownAt;
    ModalHelper helper(ModalHelper::inspectThen([&](QWidget* modal) { shownAt = modal->pos(); },
                                                ModalHelper::key(Qt::Key_Escape)));
    EXPECT_EQ(dialog.execCenter(), QDialog::Rejected);
    EXPECT_EQ(shownAt, QPoint(40, 30));
}

// Catches: a property change that the style sheet does not see until the
// widget is polished again by chance, and a crash on a null widget.
TEST(BaseDialogWidgetProperty, RepolishesAndIgnoresNull)
{
    QBaseDialog dialog;
    auto* label = new QLabel(&dialog);
    label->setObjectName(QStringLiteral("state"));
    // The second rule only matches once the label's `type` is "error"; the minimum widths 10 and
    // 77 show which rule applies.
    dialog.setStyleSheet(QStringLiteral("QLabel#state{min-width:10px;}"
                                        "QLabel#state[type=\"error\"]{min-width:77px;}"));
    dialog.show();
    EXPECT_EQ(label->minimumWidth(), 10);
    dialog.setWidgetProperty(label, "type", QStringLiteral("error"));
    EXPECT_EQ(label->property("type").toString(), QStringLiteral("error"));
    EXPECT_EQ(label->minimumWidth(), 77) << "the rule selecting on the property does not apply";
    // A null widget must be ignored; the test passes as long as this call returns.
    dialog.setWidgetProperty(nullptr, "type", QStringLiteral("error"));
}

} // namespace
