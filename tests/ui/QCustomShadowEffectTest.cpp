/*
 * Tests QCustomShadowEffect: how `boundingRectFor` grows a rectangle from the blur radius and
 * distance, the default values, and two renderings of a dialog grabbed to an image, one with the
 * system blur and one with the plain fallback. `setSystemBlurEnabled` is a static switch shared by
 * every effect, so the rendering fixture turns it back on in TearDown to keep the next test
 * unaffected.
 */
#include "QCustomShadowEffect.h"

#include "QBaseDialog.h"
#include "TestEnv.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// One table row: the blur and distance set on the effect, the rectangle expected for
// (10,20,100,50), and the message printed otherwise.
struct BoundsCase
{
    double blur;
    double distance;
    QRectF expected;
    const char* fault;
};

class ShadowBounds : public testing::TestWithParam<BoundsCase>
{
};

TEST_P(ShadowBounds, GrowByBlurAndDistance)
{
    QCustomShadowEffect effect;
    effect.setBlurRadius(GetParam().blur);
    effect.setDistance(GetParam().distance);
    EXPECT_EQ(effect.boundingRectFor(QRectF(10, 20, 100, 50)), GetParam().expected) << GetParam().fault;
}

// Defaults 10 + 4 grow each side by 14: (10,20,100,50) becomes (-4,6,128,78). 8 + 1 grows each
// side by 9, giving (1,11,118,68). Zero or negative sizes leave the rectangle as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, ShadowBounds,
    testing::Values(BoundsCase{10, 4, QRectF(-4, 6, 128, 78), "the defaults do not grow by 14"},
                    BoundsCase{8, 1, QRectF(1, 11, 118, 68), "the dialogs' shadow is clipped"},
                    BoundsCase{0, 0, QRectF(10, 20, 100, 50), "a shadow without size changes the bounds"},
                    BoundsCase{-3, -2, QRectF(10, 20, 100, 50),
                               "a negative size shrinks the widget's own area"}));

TEST(ShadowBounds, DefaultsMatchTheClass)
{
    QCustomShadowEffect effect;
    EXPECT_EQ(effect.distance(), 4.0);
    EXPECT_EQ(effect.blurRadius(), 10.0);
    EXPECT_EQ(effect.color(), QColor(0, 0, 0, 80));
}

// A frameless dialog whose white body leaves a transparent margin for the shadow.
QImage renderDialog()
{
    QBaseDialog dialog;
    auto* layout = new QHBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* body = new QFrame(&dialog);
    body->setObjectName(QStringLiteral("body"));
    layout->addWidget(body);
    dialog.initDialog(QString());
    dialog.setStyleSheet(QStringLiteral("QFrame#body{background:white;border:none;}"));
    dialog.resize(120, 80);
    dialog.show();
    // `grab()` keeps the alpha channel, so the tests can read how opaque the shadow is at each
    // pixel.
    return dialog.grab().toImage();
}

class ShadowRendering : public testing::Test
{
protected:
    void TearDown() override { QCustomShadowEffect::setSystemBlurEnabled(true); }
};

TEST_F(ShadowRendering, BlurredShadowFadesOutsideTheBody)
{
    // Checked first, so a missing blur function fails with this message instead of a confusing
    // pixel mismatch.
    ASSERT_TRUE(QCustomShadowEffect::hasSystemBlur()) << "QtWidgets no longer exports qt_blurImage";
    const QImage image = renderDialog();
    // Saved to the artifacts directory so the rendering can be looked at when a check fails.
    image.save(testenv::artifactsDir() + QStringLiteral("/ui_shadow_dialog.png"));
    // Body from (12,12) to (107,67); the shadow spreads about 9 px around it.
    EXPECT_EQ(qAlpha(image.pixel(60, 40)), 255) << "the body is not drawn over the shadow";
    // y = 10 lies 2 px above the body's top edge and y = 5 lies 7 px above it; the alpha must fall
    // from one to the other.
    const int near = qAlpha(image.pixel(60, 10));
    const int far = qAlpha(image.pixel(60, 5));
    EXPECT_GT(near, 0) << "no shadow next to the body";
    EXPECT_LT(near, 52) << "the shadow is not blurred";
    EXPECT_GT(far, 0) << "the blur does not spread";
    EXPECT_LT(far, near) << "the shadow does not fade with distance";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the shadow covers the whole window";
}

TEST_F(ShadowRendering, PlainFallbackDrawsAHardEdge)
{
    QCustomShadowEffect::setSystemBlurEnabled(false);
    const QImage image = renderDialog();
    EXPECT_EQ(qAlpha(image.pixel(60, 40)), 255);
    // With distance 1 and no blur, the row just above the body (y = 11) gets the full shadow alpha
    // of 52, and y = 5 gets none.
    EXPECT_EQ(qAlpha(image.pixel(60, 11)), 52) << "no shadow of the body's outline with distance 1";
    EXPECT_EQ(qAlpha(image.pixel(60, 5)), 0) << "the plain shadow is spread";
}

} // namespace
