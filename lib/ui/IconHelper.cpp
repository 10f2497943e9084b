/*
 * Draws icons from an icon font and styles bars of tool buttons. Instance() creates one helper
 * owned by the application, whose constructor registers the font from the resources. The helper
 * keeps one QFont, and each drawing call sets its point size before use. setStyle sets a sheet on
 * a frame or widget and, through addButtons, gives each tool button a normal and a dark pixmap,
 * kept at matching indexes in three lists. The helper then filters each button's events, switching
 * the icon to the dark pixmap on hover and back on leave unless the button is checked.
 */
#include "IconHelper.h"

#include "UiResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicPointer>
#include <QDebug>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QStringList>
#include <QToolButton>

namespace {

// The single instance, cleared again by the destructor.
QAtomicPointer<IconHelper> g_instance;

// Sets a border on one side plus padding: that side gets padding equal to the width, the others
// twice the width. For "left" and width 2 this gives border-width 0 0 0 2px and padding 4px 4px
// 4px 2px. Any other type gives an empty string, so the hover rule then sets no border width.
QString borderText(const QString& type, int borderWidth)
{
    QString text;
    if (type == QLatin1String("top")) {
        text = QStringLiteral("border-width:%1px 0px 0px 0px;padding:%1px %2px %2px %2px;");
    } else if (type == QLatin1String("right")) {
        text = QStringLiteral("border-width:0px %1px 0px 0px;padding:%2px %1px %2px %2px;");
    } else if (type == QLatin1String("bottom")) {
        text = QStringLiteral("border-width:0px 0px %1px 0px;padding:%2px %2px %1px %2px;");
    } else if (type == QLatin1String("left")) {
        text = QStringLiteral("border-width:0px 0px 0px %1px;padding:%2px %2px %2px %1px;");
    } else {
        return QString();
    }
    return text.arg(borderWidth).arg(borderWidth * 2);
}

// Rules here are scoped to QWidget[flag="type"], so they match only under a widget whose flag
// property equals the type.
QString plainButtonRule(const QString& type, const QString& normalBackground, const QString& normalTextColor)
{
    return QStringLiteral(
               "QWidget[flag=\"%1\"] QAbstractButton{border-style:none;border-radius:0px;padding:5px;"
               "color:%2;background:%3;}")
        .arg(type, normalTextColor, normalBackground);
}

QString hoverRule(const QString& type, const QString& border, const QString& borderColor,
                  const QString& darkBackground, const QString& darkTextColor)
{
    return QStringLiteral(
               "QWidget[flag=\"%1\"] QAbstractButton:hover,QWidget[flag=\"%1\"] QAbstractButton:pressed,"
               "QWidget[flag=\"%1\"] QAbstractButton:checked{border-style:solid;%2border-color:%3;"
               "color:%4;background:%5;}")
        .arg(type, border, borderColor, darkTextColor, darkBackground);
}

} // namespace

IconHelper* IconHelper::Instance()
{
    IconHelper* instance = g_instance.loadAcquire();
    if (!instance) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        instance = g_instance.loadAcquire();
        if (!instance) {
            // Parented to the application object, so it is deleted along with it.
            instance = new IconHelper(qApp);
            g_instance.storeRelease(instance);
        }
    }
    return instance;
}

QString IconHelper::defaultFontPath()
{
    return QStringLiteral(":/font/fontawesome-webfont.ttf");
}

IconHelper::IconHelper(QObject* parent, const QString& fontPath) : QObject(parent)
{
    // Makes the resources available before the font is loaded from them.
    torvane_ui::ensureResources();
    // On failure addApplicationFont returns -1, whose family list is empty. The icon font then
    // stays a default QFont, and glyphs are drawn in it.
    const int id = QFontDatabase::addApplicationFont(fontPath);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qDebug() << "load fontawesome-webfont.ttf error";
    } else {
        m_iconFont = QFont(families.first());
    }
}

IconHelper::~IconHelper()
{
    // Clears the global pointer only if it still points here, so a later Instance() call makes a
    // new helper rather than returning a deleted one.
    g_instance.testAndSetOrdered(this, nullptr);
}

void IconHelper::setIcon(QLabel* label, QChar glyph, int size)
{
    // The shared font's size is set on each call; the label keeps its own copy of the font at that
    // size.
    m_iconFont.setPointSize(size);
    label->setFont(m_iconFont);
    label->setText(glyph);
}

void IconHelper::setIcon(QAbstractButton* button, QChar glyph, int size)
{
    m_iconFont.setPointSize(size);
    button->setFont(m_iconFont);
    button->setText(glyph);
}

QPixmap IconHelper::getPixmap(const QString& color, QChar glyph, int size, int width, int height)
{
    // A transparent width by height pixmap with the glyph centred in the given colour. The glyph's
    // point size is set separately from the pixmap's size.
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(QColor(color));
    painter.setBrush(QColor(color));
    m_iconFont.setPointSize(size);
    painter.setFont(m_iconFont);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return pixmap;
}

QPixmap IconHelper::getButtonPixmap(QToolButton* button, bool normal) const
{
    // Returns a null pixmap for a button that addButtons never saw. A true normal picks the normal
    // pixmap, otherwise the dark one.
    const int index = m_buttons.indexOf(button);
    if (index < 0) {
        return QPixmap();
    }
    return normal ? m_normalPixmaps.at(index) : m_darkPixmaps.at(index);
}

void IconHelper::addButtons(const QList<QToolButton*>& buttons, const QList<int>& glyphs, int iconSize,
                            int iconWidth, int iconHeight, const QString& normalTextColor,
                            const QString& darkTextColor)
{
    // glyphs must hold at least as many entries as buttons. Both setStyle overloads that call this
    // return early unless the counts match.
    for (int i = 0; i < buttons.size(); ++i) {
        QToolButton* button = buttons.at(i);
        const QChar glyph(glyphs.at(i));
        const QPixmap normal = getPixmap(normalTextColor, glyph, iconSize, iconWidth, iconHeight);
        const QPixmap dark = getPixmap(darkTextColor, glyph, iconSize, iconWidth, iconHeight);
        button->setIcon(QIcon(normal));
        button->setIconSize(QSize(iconWidth, iconHeight));
        button->installEventFilter(this);
        // The three lists grow together, so one index finds a button and its two pixmaps. A button
        // added twice is appended again, and indexOf then finds its first entry.
        m_buttons << button;
        m_normalPixmaps << normal;
        m_darkPixmaps << dark;
    }
}

void IconHelper::setStyle(QFrame* frame, QList<QToolButton*> buttons, QList<int> glyphs, int iconSize,
                          int iconWidth, int iconHeight, const QString& normalBackground,
                          const QString& darkBackground, const QString& normalTextColor,
                          const QString& darkTextColor)
{
    // Nothing is styled or registered when the lists are empty or differ in length.
    if (buttons.isEmpty() || buttons.size() != glyphs.size()) {
        return;
    }
    QStringList qss;
    qss << QStringLiteral("QFrame>QToolButton{border-style:none;border-width:0px;}");
    qss << QStringLiteral("QFrame>QToolButton{background-color:%1;color:%2;}")
               .arg(normalBackground, normalTextColor);
    qss << QStringLiteral("QFrame>QToolButton:hover,QFrame>QToolButton:pressed,QFrame>QToolButton:checked"
                          "{background-color:%1;color:%2;}")
               .arg(darkBackground, darkTextColor);
    frame->setStyleSheet(qss.join(QString()));
    addButtons(buttons, glyphs, iconSize, iconWidth, iconHeight, normalTextColor, darkTextColor);
}

void IconHelper::setStyle(QWidget* widget, QList<QToolButton*> buttons, QList<int> glyphs, int iconSize,
                          int iconWidth, int iconHeight, const QString& type, int borderWidth,
                          const QString& borderColor, const QString& normalBackground,
                          const QString& darkBackground, const QString& normalTextColor,
                          const QString& darkTextColor)
{
    if (buttons.isEmpty() || buttons.size() != glyphs.size()) {
        return;
    }
    const QString border = borderText(type, borderWidth);
    QStringList qss;
    // Only the first button's style decides this. Text-beside-icon buttons get a solid border in
    // the normal background colour, invisible at rest, so the hover rule can recolour it with the
    // same border width.
    if (buttons.first()->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
        qss << QStringLiteral("QWidget[flag=\"%1\"] QAbstractButton{border-style:solid;border-radius:0px;%2"
                              "border-color:%3;color:%4;background:%5;}")
                   .arg(type, border, normalBackground, normalTextColor, normalBackground);
    } else {
        qss << plainButtonRule(type, normalBackground, normalTextColor);
    }
    qss << hoverRule(type, border, borderColor, darkBackground, darkTextColor);
    // Matched by object name, so the widget needs one for its own background rule to apply.
    qss << QStringLiteral("QWidget#%1{background:%2;}").arg(widget->objectName(), normalBackground);
    qss << QStringLiteral("QWidget>QToolButton{border-width:0px;}");
    qss << QStringLiteral("QWidget>QToolButton{background-color:%1;color:%2;}")
               .arg(normalBackground, normalTextColor);
    qss << QStringLiteral("QWidget>QToolButton:hover,QWidget>QToolButton:pressed,QWidget>QToolButton:checked"
                          "{background-color:%1;color:%2;}")
               .arg(darkBackground, darkTextColor);
    widget->setStyleSheet(qss.join(QString()));
    addButtons(buttons, glyphs, iconSize, iconWidth, iconHeight, normalTextColor, darkTextColor);
}

void IconHelper::setStyle(QWidget* widget, const QString& type, int borderWidth, const QString& borderColor,
                          const QString& normalBackground, const QString& darkBackground,
                          const QString& normalTextColor, const QString& darkTextColor)
{
    // Only sets the sheet and registers no buttons, so no icons are swapped on hover.
    const QString border = borderText(type, borderWidth);
    QStringList qss;
    qss << plainButtonRule(type, normalBackground, normalTextColor);
    qss << hoverRule(type, border, borderColor, darkBackground, darkTextColor);
    widget->setStyleSheet(qss.join(QString()));
}

bool IconHelper::eventFilter(QObject* watched, QEvent* event)
{
    // Only tool buttons registered by addButtons react; every other object passes through
    // unchanged.
    if (watched->inherits("QToolButton")) {
        auto* button = static_cast<QToolButton*>(watched);
        const int index = m_buttons.indexOf(button);
        if (index >= 0) {
            if (event->type() == QEvent::Enter) {
                button->setIcon(QIcon(m_darkPixmaps.at(index)));
            } else if (event->type() == QEvent::Leave) {
                // On leave a checked button keeps the dark pixmap, so it still looks selected.
                button->setIcon(
                    QIcon(button->isChecked() ? m_darkPixmaps.at(index) : m_normalPixmaps.at(index)));
            }
        }
    }
    // Always hands the event on to the base filter, so the button still gets its own hover
    // handling.
    return QObject::eventFilter(watched, event);
}
