/*
 * Builds the 96 by 90 grid tiles of the preview page in code. buildTile lays out the icon, the
 * title and the hidden close button for both constructors, and a site tile then fills in its
 * address, elided title and picture from its record. A left press followed by a left release emits
 * clicked with the tile's address, and the close button emits remove with the tile itself.
 */
#include "QWebItem.h"

#include "QGlobal.h"

#include "JsonUtil.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

// Reads a string member; a missing member, or one of another JSON type, gives an empty string.
QString stringMember(const Json::Value& item, const char* key)
{
    const Json::Value& value = jsonx::member(item, QString::fromLatin1(key));
    return value.isString() ? jsonx::asQString(value) : QString();
}

} // namespace

QWebItem::QWebItem(const Json::Value& item, QWidget* parent) : QFrame(parent)
{
    buildTile();
    m_url = stringMember(item, "url");
    m_title = stringMember(item, "title");
    // m_title is set first because showTitle elides that field.
    showTitle();
    // The picture is handed over as an image, never as style-sheet text, so
    // whatever the file names cannot change the tile's style.
    const QString picture = picturePath(item);
    if (!picture.isEmpty()) {
        m_labelIcon->setScaledContents(true);
        m_labelIcon->setPixmap(QPixmap(picture));
    }
}

QWebItem::QWebItem(QWidget* parent) : QFrame(parent)
{
    buildTile();
    // No address is set, so this tile's clicked carries an empty string and its close button never
    // shows.
    labelWebText->setText(tr("添加常用"));
    m_labelIcon->setStyleSheet(QStringLiteral("background:url(:/image/web.icon1.png);"));
}

QWebItem::~QWebItem() = default;

void QWebItem::showTitle()
{
    // The title is cut to the 76-pixel width of the label, with an ellipsis at the end.
    labelWebText->setText(labelWebText->fontMetrics().elidedText(m_title, Qt::ElideRight, 76));
}

void QWebItem::buildTile()
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("frameWebItem"));
    setFixedSize(96, 90);

    m_labelIcon = new QLabel(this);
    m_labelIcon->setGeometry(36, 24, 24, 24);

    labelWebText = new QLabel(this);
    labelWebText->setObjectName(QStringLiteral("labelWebText"));
    labelWebText->setGeometry(10, 58, 76, 16);
    labelWebText->setAlignment(Qt::AlignCenter);

    btnWebClose = new QPushButton(this);
    btnWebClose->setObjectName(QStringLiteral("btnWebClose"));
    btnWebClose->setGeometry(78, 2, 16, 16);
    btnWebClose->setCursor(Qt::PointingHandCursor);
    btnWebClose->hide();
    connect(btnWebClose, &QPushButton::clicked, this, [this] { emit remove(this); });
}

QString QWebItem::title() const
{
    return m_title;
}

QString QWebItem::url() const
{
    return m_url;
}

bool QWebItem::isBareFileName(const QString& name)
{
    // For example "icon.png" passes, while "a/b.png", "..x.png" or an empty name fail.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

QString QWebItem::picturePath(const Json::Value& item)
{
    const QString name = stringMember(item, "img");
    if (!isBareFileName(name)) {
        return QString();
    }
    const Json::Value& local = jsonx::member(item, QStringLiteral("local"));
    // Only a JSON true selects the icon folder; a missing, string or numeric "local" means a
    // resource image.
    if (local.isBool() && local.asBool()) {
        return QStringLiteral("%1/%2").arg(QGlobal::imgPath(), name);
    }
    return QStringLiteral(":/image/%1").arg(name);
}

void QWebItem::enterEvent(QEvent* event)
{
    if (!m_url.isEmpty()) {
        btnWebClose->show();
    }
    QFrame::enterEvent(event);
}

void QWebItem::leaveEvent(QEvent* event)
{
    if (!m_url.isEmpty()) {
        btnWebClose->hide();
    }
    QFrame::leaveEvent(event);
}

void QWebItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    }
    event->accept();
}

void QWebItem::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A tile is built before it joins the page, whose style sheet sets the
    // label's font; measure the title again with that font.
    if (!m_title.isEmpty()) {
        showTitle();
    }
}

void QWebItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on this tile first; the release position is not checked, and any
    // release clears the press.
    const bool click = event->button() == Qt::LeftButton && m_pressed;
    m_pressed = false;
    event->accept();
    if (click) {
        emit clicked(m_url);
    }
}
