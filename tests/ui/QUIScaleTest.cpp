/*
 * Checks how QUIScale turns a screen's DPI into a step factor and rewrites the px lengths of style
 * sheet text. scaledText multiplies every number that is followed by px, while truncatedText only
 * drops fractions and the blanks before px. scale and scaleFont multiply under the library flavour
 * and truncate under the repair tool, and loadQss leaves repair tool sheets untouched. Each case
 * that depends on the flavour or factor sets them with ScopedUiFlavour, so the process defaults
 * come back afterwards.
 */
#include "QUIScale.h"

#include "TestEnv.h"
#include "UiTestFlavour.h"

#include <QFile>
#include <QFont>

#include <gtest/gtest.h>

namespace {

struct DpiCase
{
    double dpi;
    float scale;
    const char* fault;
};

class ScaleForDpi : public testing::TestWithParam<DpiCase>
{
};

TEST_P(ScaleForDpi, StepsTheRatio)
{
    EXPECT_FLOAT_EQ(QUIScale::scaleForDpi(GetParam().dpi), GetParam().scale) << GetParam().fault;
}

// The ratio is dpi / 96: 120 gives 1.25, 144 gives 1.5 and 192 gives 2. 105.6 / 96 = 1.1 must
// still land on 1.25, and 300 / 96 = 3.125 is capped at 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleForDpi,
    testing::Values(DpiCase{96, 1.0f, "the plain screen is scaled"},
                    DpiCase{105.6, 1.25f,
                            "the ratio is compared in float instead of as float widened to double"},
                    DpiCase{120, 1.25f, "125 % screens get the wrong step"},
                    DpiCase{144, 1.5f, "150 % screens get the wrong step"},
                    DpiCase{168, 1.75f, "175 % screens get the wrong step"},
                    DpiCase{192, 2.0f, "200 % screens get the wrong step"},
                    DpiCase{300, 2.0f, "the factor is not capped at 2"}));

struct TextCase
{
    float factor;
    const char* in;
    const char* out;
    const char* fault;
};

class ScaledText : public testing::TestWithParam<TextCase>
{
};

// A whole px length is multiplied by the factor and rounded, while a fractional one loses its
// fraction and is not multiplied, as the table shows.
TEST_P(ScaledText, RewritesPixelLengths)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(QUIScale::scaledText(QString::fromUtf8(c.in), c.factor), QString::fromUtf8(c.out)) << c.fault;
}

// Worked values: 10 × 1.25 = 12.5 becomes 13 and 14 × 1.25 = 17.5 becomes 18. 500000 × 2 is
// printed as 1e+06, and 123456 × 1.25 = 154320 must stay exact.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaledText,
    testing::Values(
        TextCase{1.25f, "font-size:12px;", "font-size:15px;", "a length is not multiplied"},
        TextCase{1.25f, "margin:10 px;", "margin:13px;",
                 "blank before px not matched, or 12.5 not rounded up"},
        TextCase{1.25f, "border:1.5px solid;", "border:1px solid;",
                 "the fraction is scaled instead of dropped"},
        TextCase{1.25f, "padding:0px;", "padding:0px;", "zero changes"},
        TextCase{1.25f, "a:12px;b:13px;c:14px", "a:15px;b:16px;c:18px", "only the first length is rewritten"},
        TextCase{2.0f, "x:6px", "x:12px", "a replacement is scanned again (12px would become 24px)"},
        TextCase{2.0f, "width:500000px", "width:1e+06px",
                 "large lengths not printed as QString::number does"},
        TextCase{1.25f, "width:123456px", "width:154320px", "six digits lose precision"},
        TextCase{1.25f, "color:#123456; font:Microsoft YaHei", "color:#123456; font:Microsoft YaHei",
                 "numbers without px are touched"},
        TextCase{1.0f, "a:10 px; b:1.5px; c:12px", "a:10 px; b:1.5px; c:12px",
                 "factor 1.0 rewrites the text"}));

struct TruncCase
{
    const char* in;
    const char* out;
};

class TruncatedText : public testing::TestWithParam<TruncCase>
{
};

// Fractions are cut and the blank before px is removed, but whole lengths are never multiplied.
TEST_P(TruncatedText, KeepsTheIntegerPartOnly)
{
    EXPECT_EQ(QUIScale::truncatedText(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Table, TruncatedText,
                         testing::Values(TruncCase{"font-size:12px;", "font-size:12px;"},
                                         TruncCase{"margin:10 px;", "margin:10px;"},
                                         TruncCase{"border:1.5px solid;", "border:1px solid;"},
                                         TruncCase{"width:500000px", "width:500000px"}));

// Every load case overwrites the same file; the QFile closes and flushes when it leaves scope,
// before the path is used.
QString writeSheet(const QByteArray& bytes)
{
    const QString path = testenv::root() + QStringLiteral("/sheet.css");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

struct LoadCase
{
    QUIScale::Flavour flavour;
    float scale;
    const char* out;
    const char* fault;
};

class LoadQss : public testing::TestWithParam<LoadCase>
{
};

TEST_P(LoadQss, ScalesByFlavour)
{
    const LoadCase& c = GetParam();
    ScopedUiFlavour flavour(c.flavour, c.scale);
    // The quoted font name and the comment with non-ASCII text make the byte-for-byte case check
    // the encoding as well.
    const QString path = writeSheet("QLabel{font:12px \"Microsoft YaHei\";margin:1.5 px;}/* 中文 */");
    EXPECT_EQ(QUIScale::loadQss(path), QString::fromUtf8(c.out)) << c.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadQss,
    testing::Values(LoadCase{QUIScale::Flavour::Library, 1.0f,
                             "QLabel{font:12px \"Microsoft YaHei\";margin:1.5 px;}/* 中文 */",
                             "the unscaled library does not return the file byte for byte"},
                    LoadCase{QUIScale::Flavour::Library, 1.25f,
                             "QLabel{font:15px \"Microsoft YaHei\";margin:1px;}/* 中文 */",
                             "the library flavour does not scale"},
                    LoadCase{QUIScale::Flavour::RepairTool, 1.25f,
                             "QLabel{font:12px \"Microsoft YaHei\";margin:1.5 px;}/* 中文 */",
                             "the repair tool's sheets are rewritten"}));

struct FontSizeCase
{
    float scale;
    int size;
    int expected;
};

class FontSize : public testing::TestWithParam<FontSizeCase>
{
};

// Catches: a font size rounded instead of truncated towards zero.
TEST_P(FontSize, IsTruncatedTowardsZero)
{
    // The library flavour is fixed so that the factor applies.
    ScopedUiFlavour flavour(QUIScale::Flavour::Library, GetParam().scale);
    EXPECT_EQ(QUIScale::getFontSize(GetParam().size), GetParam().expected);
}

// 13 × 1.25 = 16.25 gives 16, 9 × 1.75 = 15.75 gives 15 and -13 × 1.25 = -16.25 gives -16, so
// sizes are truncated towards zero and never rounded.
INSTANTIATE_TEST_SUITE_P(Table, FontSize,
                         testing::Values(FontSizeCase{1.0f, 13, 13}, FontSizeCase{1.25f, 13, 16},
                                         FontSizeCase{1.75f, 9, 15}, FontSizeCase{1.25f, -13, -16},
                                         FontSizeCase{2.0f, 0, 0}));

struct ScaleCase
{
    QUIScale::Flavour flavour;
    const char* out;
    const char* fault;
};

class ScaleByFlavour : public testing::TestWithParam<ScaleCase>
{
};

// Catches: scale() and scaleFont() going their own way instead of the
// flavour's: the repair tool's build keeps the integer part, unmultiplied.
TEST_P(ScaleByFlavour, ScaleAndScaleFontAgree)
{
    ScopedUiFlavour flavour(GetParam().flavour, 1.5f);
    // The input has a blank before px, a fractional length and a length right after #, which the
    // rewrite still matches.
    const QString in = QStringLiteral("a:10 px;b:1.5px;c:#12px");
    EXPECT_EQ(QUIScale::scale(in), QString::fromUtf8(GetParam().out)) << GetParam().fault;
    QString inPlace = in;
    QUIScale::scaleFont(inPlace);
    EXPECT_EQ(inPlace, QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Table, ScaleByFlavour,
                         testing::Values(ScaleCase{QUIScale::Flavour::Library, "a:15px;b:2px;c:#18px",
                                                   "the library does not scale"},
                                         ScaleCase{QUIScale::Flavour::RepairTool, "a:10px;b:1px;c:#12px",
                                                   "the repair tool multiplies or keeps fractions"}));

// A missing file gives empty text; missingPictures relies on this to report the sheet itself.
TEST(LoadQssMissing, GivesEmptyText)
{
    EXPECT_TRUE(QUIScale::loadQss(testenv::root() + QStringLiteral("/missing.css")).isEmpty());
}

TEST(FontSubstitutes, MapMicrosoftYaHeiToTheInstalledCjkFont)
{
    // Installed by the application's start-up, so Chinese texts of the style
    // sheets do not fall back to a font without CJK glyphs.
    EXPECT_TRUE(QFont::substitutes(QStringLiteral("Microsoft YaHei"))
                    .contains(QStringLiteral("WenQuanYi Micro Hei"), Qt::CaseInsensitive));
}

} // namespace
