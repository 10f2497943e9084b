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
QAtomicPointer<FlatUI> g_instance;
} // namespace

FlatUI* FlatUI::Instance()
{
    FlatUI* instance = g_instance.loadAcquire();
    if (!instance) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        instance = g_instance.loadAcquire();
        if (!instance) {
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
    qss << QStringLiteral("QRadioButton::indicator{border-radius:%1px;width:%2px;height:%2px;}")
               .arg(indicatorRadius)
               .arg(indicatorRadius * 2);
    qss << QStringLiteral(
               "QRadioButton::indicator::unchecked{background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
               "radius:0.5,fx:0.5,fy:0.5,stop:0.6 #FFFFFF,stop:0.7 %1);}")
               .arg(normalColor);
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
    QStringList qss;
    qss << QStringLiteral(
               "QScrollBar:horizontal{background:%1;padding:%2px;border-radius:%3px;max-height:%4px;}")
               .arg(backgroundColor)
               .arg(0)
               .arg(radius)
               .arg(maxWidth);
    qss << QStringLiteral("QScrollBar::handle:horizontal{background:%1;min-width:%2px;border-radius:%3px;}")
               .arg(handleColor)
               .arg(minHandleLength)
               .arg(radius);
    qss << QStringLiteral("QScrollBar::handle:horizontal:hover{background:%1;}").arg(handleHoverColor);
    qss << QStringLiteral("QScrollBar::handle:horizontal:pressed{background:%1;}").arg(handlePressedColor);
    qss << QStringLiteral("QScrollBar::add-page:horizontal{background:none;}");
    qss << QStringLiteral("QScrollBar::sub-page:horizontal{background:none;}");
    qss << QStringLiteral("QScrollBar::add-line:horizontal{background:none;}");
    qss << QStringLiteral("QScrollBar::sub-line:horizontal{background:none;}");
    qss << QStringLiteral(
               "QScrollBar:vertical{background:%1;padding:%2px;border-radius:%3px;max-width:%4px;}")
               .arg(backgroundColor)
               .arg(0)
               .arg(radius)
               .arg(maxWidth);
    qss << QStringLiteral("QScrollBar::handle:vertical{background:%1;min-height:%2px;border-radius:%3px;}")
               .arg(handleColor)
               .arg(minHandleLength)
               .arg(radius);
    qss << QStringLiteral("QScrollBar::handle:vertical:hover{background:%1;}").arg(handleHoverColor);
    qss << QStringLiteral("QScrollBar::handle:vertical:pressed{background:%1;}").arg(handlePressedColor);
    qss << QStringLiteral("QScrollBar::add-page:vertical{background:none;}");
    qss << QStringLiteral("QScrollBar::sub-page:vertical{background:none;}");
    qss << QStringLiteral("QScrollBar::add-line:vertical{background:none;}");
    qss << QStringLiteral("QScrollBar::sub-line:vertical{background:none;}");
    scrollBar->setStyleSheet(qss.join(QString()));
}

void FlatUI::styleSlider(QSlider* slider, int sliderHeight, const QString& normalColor,
                         const QString& grooveColor, const QString& handleColor)
{
    const int handleWidth = sliderHeight * 3;
    const int handleRadius = handleWidth / 2;
    const int handleMargin = handleRadius / 2 + 1;
    const QString handleGradient = QStringLiteral("background:qradialgradient(spread:pad,cx:0.5,cy:0.5,"
                                                  "radius:0.5,fx:0.5,fy:0.5,stop:0.7 #FFFFFF,stop:0.8 %1);}");

    QStringList qss;
    qss << QStringLiteral("QSlider::groove:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    qss << QStringLiteral("QSlider::add-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(normalColor)
               .arg(sliderHeight)
               .arg(0);
    qss << QStringLiteral("QSlider::sub-page:horizontal{background:%1;height:%2px;border-radius:%3px;}")
               .arg(grooveColor)
               .arg(sliderHeight)
               .arg(0);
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
