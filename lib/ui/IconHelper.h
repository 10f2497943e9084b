#pragma once

#include <QChar>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Icons from the FontAwesome icon font: single glyphs on labels and buttons,
// glyphs painted into pixmaps, and bars of tool buttons whose icons switch
// colour under the mouse and when checked.
class IconHelper : public QObject
{
    Q_OBJECT

public:
    static IconHelper* Instance();

    // Loads the font from fontPath; a font that cannot be loaded leaves the
    // default font in place, so glyphs still draw, only as plain characters.
    explicit IconHelper(QObject* parent, const QString& fontPath = defaultFontPath());
    ~IconHelper() override;

    static QString defaultFontPath();

    QFont iconFont() const { return m_iconFont; }

    void setIcon(QLabel* label, QChar glyph, int size);
    void setIcon(QAbstractButton* button, QChar glyph, int size);
    QPixmap getPixmap(const QString& color, QChar glyph, int size, int width, int height);
    QPixmap getButtonPixmap(QToolButton* button, bool normal) const;

    void setStyle(QFrame* frame, QList<QToolButton*> buttons, QList<int> glyphs, int iconSize, int iconWidth,
                  int iconHeight, const QString& normalBackground, const QString& darkBackground,
                  const QString& normalTextColor, const QString& darkTextColor);
    void setStyle(QWidget* widget, QList<QToolButton*> buttons, QList<int> glyphs, int iconSize,
                  int iconWidth, int iconHeight, const QString& type, int borderWidth,
                  const QString& borderColor, const QString& normalBackground, const QString& darkBackground,
                  const QString& normalTextColor, const QString& darkTextColor);
    void setStyle(QWidget* widget, const QString& type, int borderWidth, const QString& borderColor,
                  const QString& normalBackground, const QString& darkBackground,
                  const QString& normalTextColor, const QString& darkTextColor);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addButtons(const QList<QToolButton*>& buttons, const QList<int>& glyphs, int iconSize, int iconWidth,
                    int iconHeight, const QString& normalTextColor, const QString& darkTextColor);

    QFont m_iconFont;
    QList<QToolButton*> m_buttons;
    QList<QPixmap> m_normalPixmaps;
    QList<QPixmap> m_darkPixmaps;
};
