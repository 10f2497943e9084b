/*
 * Tests IconHelper's font loading, how it behaves when the font resource does not exist, and how
 * tool buttons styled by `setStyle` swap pixmaps on Enter and Leave. A global Qt message handler
 * gathers log lines so one test can count the load-error message. The hover tests render each
 * button's current icon to an image and compare it pixel for pixel with the pixmaps that
 * `getButtonPixmap` returns for the normal and dark states.
 */
#include "IconHelper.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Shared by every test in the process, so the test that reads it clears it first; it only fills
// while `collect` is installed.
QStringList g_messages;

// Qt message handler that keeps only the text; the type and context are dropped.
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

TEST(IconHelperFont, LoadsTheBundledIconFont)
{
    IconHelper helper(nullptr);
    EXPECT_EQ(helper.iconFont().family(), QStringLiteral("FontAwesome"))
        << "the icon font is missing from the resources";
}

TEST(IconHelperFont, MissingFontDegradesWithoutFailing)
{
    g_messages.clear();
    // The previous handler is kept and put back after the inner block, so the helper and label are
    // destroyed while messages are still collected.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        IconHelper helper(nullptr, QStringLiteral(":/font/missing-webfont.ttf"));
        QLabel label;
        // Without the font, the label is still expected to get the bare character as its text.
        helper.setIcon(&label, QChar(0xF015), 14);
        EXPECT_EQ(label.text(), QString(QChar(0xF015)));
        // The pixmap must keep the requested 32×30 size even when no font is loaded.
        const QPixmap pixmap = helper.getPixmap(QStringLiteral("#FF0000"), QChar(0xF015), 12, 32, 30);
        EXPECT_EQ(pixmap.size(), QSize(32, 30));
    }
    qInstallMessageHandler(previous);
    // Exactly one error line is expected, so the load is attempted once per helper.
    EXPECT_EQ(g_messages.count(QStringLiteral("load fontawesome-webfont.ttf error")), 1);
}

// Renders the button's current icon at a fixed 32×32, so images taken at different moments compare
// pixel for pixel.
QImage iconImage(QToolButton* button)
{
    return button->icon().pixmap(QSize(32, 32)).toImage();
}

// One table row: the button's checked state, whether the dark image must remain after Leave, and
// the message shown on failure.
struct HoverCase
{
    bool checked;
    bool darkAfterLeave;
    const char* fault;
};

class IconHelperHover : public testing::TestWithParam<HoverCase>
{
};

TEST_P(IconHelperHover, SwitchesPixmapsOnEnterAndLeave)
{
    IconHelper helper(nullptr);
    QFrame frame;
    auto* home = new QToolButton(&frame);
    auto* other = new QToolButton(&frame);
    home->setCheckable(true);
    home->setChecked(GetParam().checked);
    // Two buttons and two characters, so the lists match. The four colours are only used to make
    // the normal and dark images differ.
    helper.setStyle(&frame, {home, other}, {0xF015, 0xF013}, 16, 32, 32, "#FFFFFF", "#1ABC9C", "#000000",
                    "#FF0000");
    const QImage normal = helper.getButtonPixmap(home, true).toImage();
    const QImage dark = helper.getButtonPixmap(home, false).toImage();
    // ASSERT, because if both images were equal, every comparison below would pass whatever the
    // helper did.
    ASSERT_NE(normal, dark);
    EXPECT_EQ(iconImage(home), normal);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(home, &enter);
    EXPECT_EQ(iconImage(home), dark) << "entering does not show the dark icon";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(home, &leave);
    EXPECT_EQ(iconImage(home), GetParam().darkAfterLeave ? dark : normal) << GetParam().fault;
    // The second button received no events, so it must still show its normal pixmap.
    EXPECT_EQ(iconImage(other), helper.getButtonPixmap(other, true).toImage());
}

INSTANTIATE_TEST_SUITE_P(Table, IconHelperHover,
                         testing::Values(HoverCase{false, false, "leaving does not restore the normal icon"},
                                         HoverCase{true, true,
                                                   "leaving a checked button drops its dark icon"}));

// Three buttons but only two characters: the test expects no frame sheet, no icons and no stored
// pixmaps at all.
TEST(IconHelperStyle, MismatchedListsChangeNothing)
{
    IconHelper helper(nullptr);
    QFrame frame;
    QList<QToolButton*> buttons{new QToolButton(&frame), new QToolButton(&frame), new QToolButton(&frame)};
    helper.setStyle(&frame, buttons, {0xF015, 0xF013}, 16, 32, 32, "#FFFFFF", "#1ABC9C", "#000000",
                    "#FF0000");
    EXPECT_TRUE(frame.styleSheet().isEmpty());
    for (QToolButton* button : buttons) {
        EXPECT_TRUE(button->icon().isNull());
        EXPECT_TRUE(helper.getButtonPixmap(button, true).isNull());
    }
}

// A button never passed to `setStyle` has no stored pixmap in either state.
TEST(IconHelperStyle, UnstyledButtonHasNoPixmap)
{
    IconHelper helper(nullptr);
    QToolButton button;
    EXPECT_TRUE(helper.getButtonPixmap(&button, false).isNull());
}

} // namespace
