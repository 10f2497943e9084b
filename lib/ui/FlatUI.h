#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

// Gives common widgets a flat look: each setter builds a style sheet from a few
// sizes (pixels) and colours (any colour text a style sheet accepts) and
// replaces the widget's sheet with it.
class FlatUI : public QObject
{
    Q_OBJECT

public:
    static FlatUI* Instance();
    ~FlatUI() override;

    void styleLineEdit(QLineEdit* lineEdit, int radius, int borderWidth, const QString& normalColor,
                       const QString& focusColor);
    void styleProgressBar(QProgressBar* progressBar, int maxHeight, int radius, int fontSize,
                          const QString& normalColor, const QString& chunkColor);
    void stylePushButton(QPushButton* button, int radius, int padding, const QString& normalColor,
                         const QString& normalTextColor, const QString& hoverColor,
                         const QString& hoverTextColor, const QString& pressedColor,
                         const QString& pressedTextColor);
    void styleRadioButton(QRadioButton* radioButton, int indicatorRadius, const QString& normalColor,
                          const QString& checkedColor);
    void styleScrollBar(QScrollBar* scrollBar, int radius, int minHandleLength, int maxWidth,
                        const QString& backgroundColor, const QString& handleColor,
                        const QString& handleHoverColor, const QString& handlePressedColor);
    void styleSlider(QSlider* slider, int sliderHeight, const QString& normalColor,
                     const QString& grooveColor, const QString& handleColor);

private:
    FlatUI() = default;
};
