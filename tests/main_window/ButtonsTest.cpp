// The frame buttons: what a click emits, and the "status" property that the
// style sheets select on.

#include "QLeftTabButton.h"
#include "TButton.h"
#include "TPushButton.h"

#include <QEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

enum class Kind { Plain, Checkable, LeftTab };

std::unique_ptr<TButton> makeButton(Kind kind)
{
    switch (kind) {
    case Kind::Plain:
        return std::make_unique<TButton>();
    case Kind::Checkable: {
        auto button = std::make_unique<TButton>();
        button->setCheckable(true);
        return button;
    }
    case Kind::LeftTab:
        return std::make_unique<QLeftTabButton>();
    }
    return {};
}

// How one click is made.
using Gesture = std::function<void(TButton&)>;

void leftClick(TButton& b)
{
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

void rightClick(TButton& b)
{
    QTest::mouseClick(&b, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
}

void pressMoveOffRelease(TButton& b)
{
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(&b, QPoint(b.width() + 40, b.height() + 40));
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(b.width() + 40, b.height() + 40));
}

struct ClickCase
{
    const char* name;
    Kind kind;
    Gesture gesture;
    // clicked(bool) of three clicks in a row.
    QList<bool> emitted;
};

const ClickCase kClickCases[] = {
    {"PlainLeft", Kind::Plain, leftClick, {false, false, false}},
    {"PlainRight", Kind::Plain, rightClick, {false, false, false}},
    {"CheckableAlternates", Kind::Checkable, leftClick, {true, false, true}},
    {"CheckableRight", Kind::Checkable, rightClick, {true, false, true}},
    {"CheckableDraggedOff", Kind::Checkable, pressMoveOffRelease, {true, false, true}},
    {"LeftTabStaysChecked", Kind::LeftTab, leftClick, {true, true, true}},
    {"LeftTabDraggedOff", Kind::LeftTab, pressMoveOffRelease, {true, true, true}},
};

class ButtonClicks : public testing::TestWithParam<ClickCase>
{
};

// Faults caught: a right click or a release off the button that does not
// count, a checkable button that does not alternate, a left tab that a click
// unchecks.
TEST_P(ButtonClicks, EmitsClickedWithTheCheckedState)
{
    const ClickCase& c = GetParam();
    auto button = makeButton(c.kind);
    button->resize(80, 30);
    QSignalSpy spy(button.get(), &TButton::clicked);
    for (int i = 0; i < c.emitted.size(); ++i) {
        c.gesture(*button);
    }
    ASSERT_EQ(spy.count(), c.emitted.size());
    for (int i = 0; i < c.emitted.size(); ++i) {
        EXPECT_EQ(spy.at(i).at(0).toBool(), c.emitted.at(i)) << "click " << i;
    }
    EXPECT_EQ(button->isChecked(), c.emitted.last());
}

INSTANTIATE_TEST_SUITE_P(Clicks, ButtonClicks, testing::ValuesIn(kClickCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: a release without a press (a press that started elsewhere)
// clicking the button.
TEST(ButtonClick, ReleaseWithoutPressDoesNothing)
{
    TButton button;
    QSignalSpy spy(&button, &TButton::clicked);
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(spy.count(), 0);
}

// Fault caught: setChecked changing a button that cannot be checked, or a
// left tab whose look does not follow its checked state.
TEST(ButtonChecked, OnlyCheckableButtonsKeepAState)
{
    TButton plain;
    plain.setChecked(true);
    EXPECT_FALSE(plain.isChecked());
    plain.click();
    EXPECT_FALSE(plain.isChecked());

    QLeftTabButton tab;
    EXPECT_TRUE(tab.isCheckable());
    tab.setChecked(true);
    EXPECT_TRUE(tab.isChecked());
    EXPECT_EQ(tab.property("status").toString(), QStringLiteral("hover"));
    tab.setChecked(false);
    EXPECT_FALSE(tab.isChecked());
    EXPECT_EQ(tab.property("status").toString(), QStringLiteral("normal"));
}

QStringList statuses(TPushButton& button)
{
    QStringList out{button.property("status").toString()};
    for (const char* name : {"buttonIcon", "buttonText"}) {
        out << button.findChild<QLabel*>(QString::fromLatin1(name))->property("status").toString();
    }
    return out;
}

void enter(QWidget& w)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&w, &event);
}

void leave(QWidget& w)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &event);
}

struct HoverCase
{
    const char* name;
    bool leftTab;
    bool checked;
    bool enabled;
    QString afterEnter;
    QString afterLeave;
};

const HoverCase kHoverCases[] = {
    {"Plain", false, false, true, "hover", "normal"},
    {"UncheckedTab", true, false, true, "hover", "normal"},
    {"CheckedTabKeepsItsLook", true, true, true, "hover", "hover"},
    {"DisabledIgnoresTheCursor", false, false, false, "disabled", "disabled"},
};

class ButtonHover : public testing::TestWithParam<HoverCase>
{
};

// Faults caught: the icon or text label left out of the hover look, a checked
// tab that loses its highlight when the cursor leaves, a disabled button that
// lights up.
TEST_P(ButtonHover, StatusFollowsTheCursor)
{
    const HoverCase& c = GetParam();
    std::unique_ptr<TPushButton> button =
        c.leftTab ? std::make_unique<QLeftTabButton>() : std::make_unique<TPushButton>();
    if (c.checked) {
        button->setChecked(true);
    }
    if (!c.enabled) {
        button->disableButton();
    }
    enter(*button);
    EXPECT_EQ(statuses(*button), (QStringList{c.afterEnter, c.afterEnter, c.afterEnter}));
    leave(*button);
    EXPECT_EQ(statuses(*button), (QStringList{c.afterLeave, c.afterLeave, c.afterLeave}));
}

INSTANTIATE_TEST_SUITE_P(Hover, ButtonHover, testing::ValuesIn(kHoverCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Fault caught: a status change that the style never sees, because the
// widget is not polished again.
TEST(ButtonStatus, StyleSheetFollowsTheStatus)
{
    TPushButton button;
    button.setStyleSheet(QStringLiteral("QLabel#buttonText { color: #111111; }"
                                        "QLabel#buttonText[status='hover'] { color: #EEEEEE; }"));
    button.show();
    auto* text = button.findChild<QLabel*>(QStringLiteral("buttonText"));
    button.setStatus(QStringLiteral("normal"));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(0x11, 0x11, 0x11));
    button.setStatus(QStringLiteral("hover"));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(0xEE, 0xEE, 0xEE));
}

} // namespace
