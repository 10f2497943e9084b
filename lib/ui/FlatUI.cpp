/*
 * Builds Qt style sheets for common widgets from pixel sizes and colour text, and sets each sheet
 * on its widget, replacing any sheet it had. Each method collects rule strings in a list and fills
 * their placeholders with chained QString::arg calls. It then joins the rules with no separator.
 * Instance() creates one shared object on first use, and the methods keep no state between calls.
 */
#include "FlatUI.h"

#include <QAtomicPointer>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>

namespace {
// The single instance. It is loaded with acquire and stored with release ordering, so a thread
// that sees the pointer also sees the fully constructed object.
QAtomicPointer<FlatUI> g_instance;
} // namespace

FlatUI* FlatUI::Instance()
{
    // Fast path without locking once the instance exists. The second load under the mutex stops
    // two threads that both saw null from each creating an object.
    FlatUI* instance = g_instance.loadAcquire();
    if (!instance) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        instance = g_instance.loadAcquire();
        if (!instance) {
            // Created with no parent, so no Qt object tree deletes it.
            instance = new FlatUI;
            g_instance.storeRelease(instance);
        }
    }
    return instance;
}

FlatUI::~FlatUI() = default;

void FlatUI::styleLineEdit(QLineEdit* lineEdit, int radius, int borderWidth, const QString& normalColor,
                           const QString& focusColor)
{
    QStringList qss;
    // The base rule sets padding, radius and the unfocused border. The :focus rule overrides only
    // the border, so size and shape hold in both states.
    qss << QStringLiteral("QLineEdit{border-style:none;padding:3px;border-radius:%1px;border:%2px solid %3;}")
               .arg(radius)
               .arg(borderWidth)
               .arg(normalColor);
    qss << QStringLiteral("QLineEdit:focus{border:%1px solid %2;}").arg(borderWidth).arg(focusColor);
    lineEdit->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleProgressBar(QProgressBar* progressBar, int maxHeight, int radius, int fontSize,
                              const QString& normalColor, const QString& chunkColor)
{
    QStringList qss;
    qss << QStringLiteral("QProgressBar{font:%1px;font-family:Microsoft YaHei;font-weight:400;"
                          "color:rgba(13,104,69,1);background:%2;max-height:%3px;border-radius:%4px;"
                          "text-align:center;border:none;}")
               .arg(fontSize)
               .arg(normalColor)
               .arg(maxHeight)
               .arg(radius);
    // The placeholders are numbered out of order, and arg fills the lowest-numbered one first. So
    // chunkColor goes to %1 (background-color) and radius to %2.
    qss << QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}")
               .arg(chunkColor)
               .arg(radius);
    progressBar->setStyleSheet(qss.join(QString()));
}

void FlatUI::stylePushButton(QPushButton* button, int radius, int padding, const QString& normalColor,
                             const QString& normalTextColor, const QString& hoverColor,
                             const QString& hoverTextColor, const QString& pressedColor,
                             const QString& pressedTextColor)
{
    QStringList qss;
    qss << QStringLiteral(
               "QPushButton{border-style:none;padding:%1px;border-radius:%2px;color:%3;background:%4;}")
               .arg(padding)
               .arg(radius)
               .arg(normalTextColor)
               .arg(normalColor);
    // Hover and pressed change only the colours; padding and radius come from the base rule.
    qss << QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverTextColor).arg(hoverColor);
    qss << QStringLiteral("QPushButton:pressed{color:%1;background:%2;}")
               .arg(pressedTextColor)
               .arg(pressedColor);
    button->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleRadioButton(QRadioButton* radioButton, int indicatorRadius, const QString& normalColor,
                              const QString& checkedColor)
{
    QStringList qss;
    // The indicator is a square twice the radius with that corner radius, so it draws as a circle:
    // radius 8 gives 16 by 16 px.
    qss << QStringLiteral("QRadioButton::indicator{border-radius:%1px;width:%2px;height:%2px;}")
               .arg(indicatorRadius)
               .arg(indicatorRadius * 2);
    // Unchecked: white out to 60% of the radius, then the normal colour from 70% outward, which
    // draws a ring.
    qss << QStringLiteral(
               "QRadioButton::indicator::unchecked{background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
               "radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,stop:0.7 %1);}")
               .arg(normalColor);
    // Checked: a solid dot of the checked colour out to 30%, a white band from 40% to 60%, then a
    // ring of the same colour from 70%.
    qss << QStringLiteral(
               "QRadioButton::indicator::checked{background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
               "radius:0.5,fx:0.5,fy:0.5,stop:0 %1,stop:0.3 %1,stop:0.4 #FFFFFF,stop:0.6 #FFFFFF,"
               "stop:0.7 %1);}")
               .arg(checkedColor);
    radioButton->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleScrollBar(QScrollBar* scrollBar, int radius, int minHandleLength, int maxWidth,
                            const QString& backgroundColor, const QString& handleColor,
                            const QString& handleHoverColor, const QString& handlePressedColor)
{
    // The horizontal and the vertical bar get the same rules; only the axis
    // of the thickness limit and of the handle's least length differ.
    const struct
    {
        // Pseudo-state that makes a rule apply to the horizontal or the vertical bar only.
        QLatin1String axis;
        // Property that limits the bar's thickness: height for the horizontal bar, width for the
        // vertical one.
        QLatin1String thickness;
        // Property that gives the handle's least length along the bar.
        QLatin1String handleLength;
    } bars[] = {
        {QLatin1String("horizontal"), QLatin1String("max-height"), QLatin1String("min-width")},
        {QLatin1String("vertical"), QLatin1String("max-width"), QLatin1String("min-height")},
    };
    QStringList qss;
    for (const auto& bar : bars) {
        // An arg with several strings fills %1 and %2 at once. Each later single arg fills the
        // next lowest: padding 0 into %3, radius into %4, the thickness property into %5 and
        // maxWidth into %6.
        qss << QStringLiteral("QScrollBar:%1{background:%2;padding:%3px;border-radius:%4px;%5:%6px;}")
                   .arg(bar.axis, backgroundColor)
                   .arg(0)
                   .arg(radius)
                   .arg(bar.thickness)
                   .arg(maxWidth);
        // The three strings fill %1 to %3, then minHandleLength goes to %4 and radius to %5.
        qss << QStringLiteral("QScrollBar::handle:%1{background:%2;%3:%4px;border-radius:%5px;}")
                   .arg(bar.axis, handleColor, bar.handleLength)
                   .arg(minHandleLength)
                   .arg(radius);
        qss << QStringLiteral("QScrollBar::handle:%1:hover{background:%2;}").arg(bar.axis, handleHoverColor);
        qss << QStringLiteral("QScrollBar::handle:%1:pressed{background:%2;}")
                   .arg(bar.axis, handlePressedColor);
        // The pages beside the handle and both arrow parts get no background, so only the bar's
        // own background shows around the handle.
        for (const char* part : {"add-page", "sub-page", "add-line", "sub-line"}) {
            qss << QStringLiteral("QScrollBar::%1:%2{background:none;}").arg(QLatin1String(part), bar.axis);
        }
    }
    scrollBar->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleSlider(QSlider* slider, int sliderHeight, const QString& normalColor,
                         const QString& grooveColor, const QString& handleColor)
{
    // Handle sizes derive from the groove height. Height 8 gives a handle 24 px wide, a radius of
    // 12 and a negative margin of 7 on each side, so the handle stands out beyond the 8 px groove.
    const int handleWidth = sliderHeight * 3;
    const int handleRadius = handleWidth / 2;
    const int handleMargin = handleRadius / 2 + 1;
    // Shared tail of both handle rules. It closes the rule's brace and takes the handle colour as
    // %1, which the first arg fills before %2 to %4.
    const QString handleGradient = QStringLiteral("background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
                                                  "radius:0.5,fx:0.5,fy:0.5,stop:0.7 #FFFFFF,stop:0.8 %1);}");

    QStringList qss;
    qss << QStringLiteral("QSlider::groove:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    // Horizontal: the page after the handle (add-page) has the normal colour, and the page before
    // it (sub-page) has the groove colour.
    qss << QStringLiteral("QSlider::add-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    qss << QStringLiteral("QSlider::sub-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(grooveColor)
               .arg(sliderHeight)
               .arg(0);
    // The rule and the gradient tail are joined before any arg, so handleColor reaches the
    // gradient's %1.
    qss << (QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;"
                           "border-radius:%4px;") +
            handleGradient)
               .arg(handleColor)
               .arg(handleWidth)
               .arg(handleMargin)
               .arg(handleRadius);
    qss << QStringLiteral("QSlider::groove:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    // The vertical rules swap the two page colours: add-page takes the groove colour and sub-page
    // the normal colour.
    qss << QStringLiteral("QSlider::add-page:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(grooveColor)
               .arg(sliderHeight)
               .arg(0);
    qss << QStringLiteral("QSlider::sub-page:vertical{width:%2px;border-radius:%3px;background:%1;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    qss << (QStringLiteral("QSlider::handle:vertical{height:%2px;margin-left:-%3px;margin-right:-%3px;"
                           "border-radius:%4px;") +
            handleGradient)
               .arg(handleColor)
               .arg(handleWidth)
               .arg(handleMargin)
               .arg(handleRadius);
    slider->setStyleSheet(qss.join(QString()));
}
