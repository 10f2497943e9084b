#pragma once

#include <QString>

// Steps the user interface with the screen's resolution: one factor for the
// whole process, applied to the application font and to every pixel length of
// the style sheets that go through loadQss.
//
// The deliverables that compile this class in differ in one respect, chosen by
// the host once at start-up (setFlavour): the library flavour (Vestra, the
// browser) rewrites style sheets and form geometry by the factor; the repair
// tool's flavour loads its style sheets as written and keeps its font size.
class QUIScale
{
public:
    enum class Flavour {
        Library,    // scale style sheets, forms and the application font by m_scale
        RepairTool, // style sheets and forms as written, font size kept
    };

    // The factor (1.0, 1.25, 1.5, 1.75 or 2.0); 1.0 until init() runs. Public
    // because the library's forms multiply their geometry by it.
    static float m_scale;

    static void setFlavour(Flavour flavour);
    static Flavour flavour();

    static void init();
    static int getFontSize(int size);
    static QString loadQss(const QString& path);
    static QString scale(const QString& qss);
    static void scaleFont(QString& qss);

    // What the forms of this flavour multiply their geometry by: m_scale for
    // the library, 1.0 for the repair tool.
    static float formScale();
    // A form's pixel number times formScale(), rounded half away from zero.
    static int scaled(int value);

    // The step for a logical DPI: ratio DPI / 96 narrowed to float, compared in
    // double precision against 1.1, 1.4, 1.6 and 1.8.
    static float scaleForDpi(double logicalDpi);
    // Every "<number> px" of the text as its integer part times factor,
    // rounded, printed like QString::number(double) ('g', 6), then "px".
    // A factor within 1e-7 of 1 returns the text unchanged.
    static QString scaledText(const QString& qss, float factor);
    // Every "<number> px" of the text as the integer part of the number.
    static QString truncatedText(const QString& qss);

    // Style sheets name the family "Microsoft YaHei"; this machine's CJK font
    // stands in for it. Runs by itself when the application object is created.
    static void installFontSubstitutes();

private:
    static Flavour s_flavour;
};
