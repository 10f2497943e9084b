/*
 * Drives QMsgBox through its static show functions, its type setter, its form sizes, its style
 * sheets and its deactivation hook, checking what a user would see. Each modal case builds a
 * ModalHelper before calling the blocking show function. The helper's action inspects the box once
 * it appears and then clicks a button or presses a key, and the show call returns that answer.
 * Cases that change the flavour or factor hold a ScopedUiFlavour for their whole body, and the
 * deactivate cases reset the process-wide switch in TearDown, so these cases leave the defaults as
 * they found them.
 */
#include "QMsgBox.h"

#include "ModalHelper.h"
#include "TestEnv.h"
#include "UiTestFlavour.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every inspection compares the message label against this text exactly.
const QString kText = QStringLiteral("文件不存在！");

// Wraps one static show function so that every overload can be called with a parent, whether or
// not it takes one.
struct ShowCase
{
    const char* name;
    // Returns the box's answer; the overloads without a parent ignore the argument.
    std::function<int(QWidget* parent)> show;
    // True for the error variants, which must show the error title and give the image label the
    // type property error.
    bool error;
};

// Each entry passes type 1 or no type at all, so each must show only the confirming button.
const ShowCase kConfirmOnly[] = {
    {"showError", [](QWidget*) { return QMsgBox::showError(kText, 1); }, true},
    {"showErrorParent", [](QWidget* p) { return QMsgBox::showError(p, kText, 1); }, true},
    {"showToolTip", [](QWidget*) { return QMsgBox::showToolTip(kText); }, false},
    {"showToolTipParent", [](QWidget* p) { return QMsgBox::showToolTip(p, kText); }, false},
    {"showWarning", [](QWidget*) { return QMsgBox::showWarning(kText, 1); }, false},
    {"showWarningParent", [](QWidget* p) { return QMsgBox::showWarning(p, kText, 1); }, false},
};

struct Answer
{
    const char* button;
    int result;
};

// Clicking OK must return 1 and clicking close must return 0; each string is also the child's
// object name.
const Answer kAnswers[] = {{"btnOk", 1}, {"btnClose", 0}};

struct Flavour
{
    QUIScale::Flavour flavour;
    const char* imageFolder; // the pictures the box's style sheet names
};

// Index 0 must stay the library flavour, because the name generator below turns index 0 into
// _Library and any other index into _RepairTool.
const Flavour kFlavours[] = {{QUIScale::Flavour::Library, ":/Images/"},
                             {QUIScale::Flavour::RepairTool, ":/image/"}};

using MsgBoxParam = std::tuple<int, int, int>; // show case, answer, flavour

// The parameters are indices into the three tables rather than the entries themselves, so the name
// generator can look the entries up again.
class MsgBoxShow : public testing::TestWithParam<MsgBoxParam>
{
};

// Runs once for every show case, answer and flavour: 6 × 2 × 2 = 24 instances.
TEST_P(MsgBoxShow, TypeOneShowsOnlyTheConfirmingButton)
{
    const ShowCase& show = kConfirmOnly[std::get<0>(GetParam())];
    const Answer& answer = kAnswers[std::get<1>(GetParam())];
    const Flavour& flavour = kFlavours[std::get<2>(GetParam())];
    // Factor 1.0 keeps the form unscaled, so the two flavours differ only in their style sheet.
    ScopedUiFlavour scoped(flavour.flavour, 1.0f);
    QWidget parent;
    parent.resize(800, 600);
    // A shown parent gives the parented overloads a real window to open over.
    parent.show();

    auto inspect = [&](QWidget* modal) {
        // An ASSERT inside the lambda returns only from the lambda, so the findChild calls below
        // are skipped when the modal is some other dialog.
        ASSERT_STREQ(modal->metaObject()->className(), "QMsgBox");
        EXPECT_TRUE(modal->findChild<QPushButton*>("btnOk")->isVisible());
        EXPECT_FALSE(modal->findChild<QPushButton*>("btnCancel")->isVisible()) << "the cancel button shows";
        EXPECT_EQ(modal->findChild<QLabel*>("labelMsg")->text(), kText);
        const QString expectedTitle = show.error ? QStringLiteral("错误") : QStringLiteral("提示");
        EXPECT_EQ(modal->findChild<QLabel*>("labelTitle")->text(), expectedTitle);
        // Compares the result of the type test with show.error, so a box that is not an error
        // fails if it still selects the error picture.
        EXPECT_EQ(modal->findChild<QLabel*>("labelImg")->property("type").toString() == "error", show.error)
            << "the error picture is not selected";
        // The sheet text must name the active flavour's folder, for example :/image/ under the
        // repair tool.
        EXPECT_TRUE(modal->styleSheet().contains(QLatin1String(flavour.imageFolder)))
            << "the style sheet of the other flavour was loaded";
        // Only the OK runs save a screenshot, so each show case and flavour gives one picture
        // instead of two.
        if (answer.result == 1) {
            // The picture is named from the case and the flavour, for example
            // ui_msgbox_showError_library.png in the artifacts folder.
            modal->grab().save(
                testenv::artifactsDir() +
                QStringLiteral("/ui_msgbox_%1_%2.png")
                    .arg(QLatin1String(show.name),
                         flavour.flavour == QUIScale::Flavour::Library ? "library" : "repair"));
        }
    };
    // The helper has to be armed before the show call, because that call blocks until the modal is
    // answered.
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click(answer.button)));
    EXPECT_EQ(show.show(&parent), answer.result);
    // Checks that the helper's action actually ran, so a result that matches by chance does not
    // pass on its own.
    EXPECT_TRUE(helper.answered());
}

INSTANTIATE_TEST_SUITE_P(Table, MsgBoxShow,
                         testing::Combine(testing::Range(0, int(std::size(kConfirmOnly))),
                                          testing::Range(0, int(std::size(kAnswers))),
                                          testing::Range(0, int(std::size(kFlavours)))),
                         [](const testing::TestParamInfo<MsgBoxParam>& testInfo) {
                             // Builds names such as showError_btnOk_Library from the table entries
                             // at those indices.
                             return std::string(kConfirmOnly[std::get<0>(testInfo.param)].name) + "_" +
                                    kAnswers[std::get<1>(testInfo.param)].button +
                                    (std::get<2>(testInfo.param) == 0 ? "_Library" : "_RepairTool");
                         });

struct KeyAnswer
{
    Qt::Key key;
    int result;
};

class MsgBoxQuestion : public testing::TestWithParam<KeyAnswer>
{
};

// Escape must reject with 0 and Return must accept with 1, and both buttons must be visible either
// way.
TEST_P(MsgBoxQuestion, ShowsBothButtonsAndAnswersKeys)
{
    auto inspect = [](QWidget* modal) {
        EXPECT_TRUE(modal->findChild<QPushButton*>("btnOk")->isVisible());
        EXPECT_TRUE(modal->findChild<QPushButton*>("btnCancel")->isVisible());
    };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::key(GetParam().key)));
    EXPECT_EQ(QMsgBox::showQuestion(kText), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, MsgBoxQuestion,
                         testing::Values(KeyAnswer{Qt::Key_Escape, 0}, KeyAnswer{Qt::Key_Return, 1}));

// Type 5 is none of the types that hide a button, so both buttons stay and cancel returns 0.
TEST(MsgBoxWarning, KeepsBothButtonsForAnUnknownType)
{
    auto inspect = [](QWidget* modal) {
        EXPECT_TRUE(modal->findChild<QPushButton*>("btnOk")->isVisible());
        EXPECT_TRUE(modal->findChild<QPushButton*>("btnCancel")->isVisible()) << "type 5 hid a button";
    };
    ModalHelper helper(ModalHelper::inspectThen(inspect, ModalHelper::click("btnCancel")));
    EXPECT_EQ(QMsgBox::showWarning(kText, 5), 0);
}

struct TypeCase
{
    int type;
    bool ok;
    bool cancel;
};

class MsgBoxType : public testing::TestWithParam<TypeCase>
{
};

// The box is never shown; isVisibleTo(&box) tells whether a button would be visible once the box
// is, which isVisible() cannot tell here.
TEST_P(MsgBoxType, ChoosesTheButtons)
{
    QMsgBox box;
    box.setType(GetParam().type);
    EXPECT_EQ(box.findChild<QPushButton*>("btnOk")->isVisibleTo(&box), GetParam().ok);
    EXPECT_EQ(box.findChild<QPushButton*>("btnCancel")->isVisibleTo(&box), GetParam().cancel);
}

// Type 1 keeps only OK and type 2 keeps only cancel; 3, 0 and 5 keep both.
INSTANTIATE_TEST_SUITE_P(Table, MsgBoxType,
                         testing::Values(TypeCase{1, true, false}, TypeCase{2, false, true},
                                         TypeCase{3, true, true}, TypeCase{0, true, true},
                                         TypeCase{5, true, true}));

class MsgBoxSheetPictures : public testing::TestWithParam<const char*>
{
};

// Catches: a picture the box's style sheet names but nobody supplies (the
// pressed close button of the library's look was such a one), so the box
// would show an empty spot.
TEST_P(MsgBoxSheetPictures, AreAllSupplied)
{
    // An empty list means every url() of the sheet resolves; an unreadable sheet yields its own
    // path instead.
    EXPECT_EQ(missingPictures(QString::fromUtf8(GetParam())), QStringList());
}

// One sheet per flavour; the two resource paths differ only in their folder.
INSTANTIATE_TEST_SUITE_P(Table, MsgBoxSheetPictures, testing::Values(":/qss/msgbox.css", ":/css/msgbox.css"));

// Catches: a picture check that finds nothing and so passes everything.
TEST(MsgBoxSheetPicturesCheck, ReportsWhatIsMissing)
{
    // Writes a sheet naming one picture the resources hold and one they do not, the second padded
    // with blanks inside url().
    const QString path = testenv::root() + QStringLiteral("/pictures.css");
    QFile sheet(path);
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write(
        "QLabel{border-image:url(:/Images/msg.tip.png);}QPushButton{border-image:url( :/Images/none.png );}");
    sheet.close();
    // The blanks are not part of the captured name, so the report holds the bare resource path.
    EXPECT_EQ(missingPictures(path), QStringList({QStringLiteral(":/Images/none.png")}));
    // A sheet that cannot be read is reported by its own path.
    EXPECT_EQ(missingPictures(testenv::root() + QStringLiteral("/absent.css")),
              QStringList({testenv::root() + QStringLiteral("/absent.css")}));
}

TEST(MsgBoxForm, OkButtonHasOneSize)
{
    // The form this box copies gave OK a minimum height above its maximum.
    QMsgBox box;
    auto* ok = box.findChild<QPushButton*>("btnOk");
    // 80 × 32 is the library size at factor 1; equal minimum and maximum sizes pin the button.
    EXPECT_EQ(ok->minimumSize(), QSize(80, 32));
    EXPECT_EQ(ok->maximumSize(), QSize(80, 32));
}

struct FormCase
{
    QUIScale::Flavour flavour;
    float scale;
    QSize dialog;
    QSize button;
    QRect close;
};

class MsgBoxFormScale : public testing::TestWithParam<FormCase>
{
};

// Library sizes follow the factor, while the repair tool keeps the factor-1 form whatever factor
// is set.
TEST_P(MsgBoxFormScale, LibraryFormFollowsTheFactor)
{
    ScopedUiFlavour scoped(GetParam().flavour, GetParam().scale);
    QMsgBox box;
    EXPECT_EQ(box.size(), GetParam().dialog);
    EXPECT_EQ(box.findChild<QPushButton*>("btnOk")->maximumSize(), GetParam().button);
    EXPECT_EQ(box.findChild<QPushButton*>("btnClose")->geometry(), GetParam().close);
}

// Each library value is the factor-1 value times the factor: 468 × 1.5 = 702 and 248 × 1.25 = 310,
// while 426 × 1.25 = 532.5 appears as 533.
INSTANTIATE_TEST_SUITE_P(
    Table, MsgBoxFormScale,
    testing::Values(FormCase{QUIScale::Flavour::Library, 1.0f, {468, 248}, {80, 32}, {426, 8, 24, 24}},
                    FormCase{QUIScale::Flavour::Library, 1.5f, {702, 372}, {120, 48}, {639, 12, 36, 36}},
                    FormCase{QUIScale::Flavour::Library, 1.25f, {585, 310}, {100, 40}, {533, 10, 30, 30}},
                    FormCase{QUIScale::Flavour::RepairTool, 1.5f, {468, 248}, {80, 32}, {426, 8, 24, 24}}));

// Makes the hook reachable; the base never calls it by itself.
class DeactivatingBox : public QMsgBox
{
public:
    using QMsgBox::onWindowDeactivate;
};

// Switch functions for the table: this one reports the switch as on, switchOff reports it as off.
bool switchOn()
{
    return true;
}

bool switchOff()
{
    return false;
}

struct DeactivateCase
{
    // Null means that no switch function was ever set.
    QMsgBox::DeactivateSwitch isOn;
    bool armed;
    const char* fault;
};

class MsgBoxDeactivate : public testing::TestWithParam<DeactivateCase>
{
protected:
    // The switch is process-wide; clearing it keeps later tests from inheriting the last case's
    // function.
    void TearDown() override { QMsgBox::setCloseWhenDeactivateSwitch(nullptr); }
};

TEST_P(MsgBoxDeactivate, ArmsTheCloseTimerOnlyWhenAsked)
{
    QMsgBox::setCloseWhenDeactivateSwitch(GetParam().isOn);
    DeactivatingBox box;
    // Calls the hook directly instead of deactivating a real window.
    box.onWindowDeactivate();
    auto* timer = box.findChild<QTimer*>("closeWhenDeactivateTimer");
    // A timer that was never created counts as not armed, so the switch-off cases pass whether or
    // not the box creates a timer.
    ASSERT_EQ(timer != nullptr && timer->isActive(), GetParam().armed) << GetParam().fault;
    if (timer) {
        EXPECT_TRUE(timer->isSingleShot());
        // 300000 ms is five minutes after deactivation, fired once.
        EXPECT_EQ(timer->interval(), 300000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MsgBoxDeactivate,
    testing::Values(DeactivateCase{nullptr, false, "a build without the switch closes boxes by itself"},
                    DeactivateCase{&switchOff, false, "the box closes although the switch is off"},
                    DeactivateCase{&switchOn, true, "the switch is on but no close is scheduled"}));

} // namespace
