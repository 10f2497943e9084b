/*
 * Checks the slider style sheet that `FlatUI::Instance()->styleSlider` writes by searching the
 * sheet text for exact rule fragments. A parameter table ties each groove height to the expected
 * handle width, margins and radius. Two further tests check that a second call replaces the sheet
 * rather than adding to it, and that `Instance` hands back one object. All checks are substring
 * matches, so any change in spacing or property order in the generated sheet fails them.
 */
#include "FlatUI.h"

#include <QSlider>

#include <gtest/gtest.h>

namespace {

// One table row: the height given to `styleSlider` and the exact start of the horizontal and
// vertical handle rules expected for it.
struct SliderCase
{
    int height;
    const char* horizontalHandle;
    const char* verticalHandle;
};

class FlatSlider : public testing::TestWithParam<SliderCase>
{
};

TEST_P(FlatSlider, HandleSizesFollowTheHeight)
{
    QSlider slider;
    // The last two colours are equal, so the checks below cannot tell which of them fills the
    // sub-page and the add-page.
    FlatUI::Instance()->styleSlider(&slider, GetParam().height, "#E8EDF2", "#1ABC9C", "#1ABC9C");
    const QString qss = slider.styleSheet();
    EXPECT_TRUE(qss.contains(QLatin1String(GetParam().horizontalHandle))) << qss.toStdString();
    EXPECT_TRUE(qss.contains(QLatin1String(GetParam().verticalHandle))) << qss.toStdString();
    // `%1` is filled with the row's height, so the groove must be exactly as tall as the height
    // passed in.
    EXPECT_TRUE(qss.contains(QStringLiteral("QSlider::groove:horizontal{background:#E8EDF2;height:%1px;"
                                            "border-radius:0px;}")
                                 .arg(GetParam().height)));
    EXPECT_TRUE(qss.contains(QLatin1String("QSlider::sub-page:horizontal{background:#1ABC9C;")))
        << "the groove colour does not fill the horizontal sub-page";
    // Split into two matches because the vertical add-page width between them is not fixed by this
    // test.
    EXPECT_TRUE(
        qss.contains(QLatin1String("QSlider::add-page:vertical{width:")) &&
        qss.contains(QLatin1String("px;border-radius:0px;background:#1ABC9C;}QSlider::sub-page:vertical")))
        << "the groove colour does not fill the vertical add-page";
}

// Both rows fit handle width = 3 × height, margin = −(height − 1) and radius = width / 2 rounded
// down: 8 gives 24px, -7px and 12px, and 5 gives 15px, -4px and 7px.
INSTANTIATE_TEST_SUITE_P(
    Table, FlatSlider,
    testing::Values(SliderCase{8,
                               "QSlider::handle:horizontal{width:24px;margin-top:-7px;margin-bottom:-7px;"
                               "border-radius:12px;",
                               "QSlider::handle:vertical{height:24px;margin-left:-7px;margin-right:-7px;"
                               "border-radius:12px;"},
                    SliderCase{5,
                               "QSlider::handle:horizontal{width:15px;margin-top:-4px;margin-bottom:-4px;"
                               "border-radius:7px;",
                               "QSlider::handle:vertical{height:15px;margin-left:-4px;margin-right:-4px;"
                               "border-radius:7px;"}));

// Height 8 and then 4 on the same slider: the 24px handle must be gone and the 12px one present,
// so the second sheet replaces the first.
TEST(FlatSlider, SecondCallReplacesTheSheet)
{
    QSlider slider;
    FlatUI::Instance()->styleSlider(&slider, 8, "#E8EDF2", "#1ABC9C", "#1ABC9C");
    FlatUI::Instance()->styleSlider(&slider, 4, "#E8EDF2", "#1ABC9C", "#1ABC9C");
    EXPECT_FALSE(slider.styleSheet().contains(QLatin1String("width:24px"))) << "the sheets were appended";
    EXPECT_TRUE(slider.styleSheet().contains(QLatin1String("width:12px")));
}

TEST(FlatUIInstance, IsOneObject)
{
    EXPECT_EQ(FlatUI::Instance(), FlatUI::Instance());
}

} // namespace
