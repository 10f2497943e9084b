#include "QWebTab.h"

#include "CMainResources.h"

#include "HttpRequest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <QTemporaryFile>

#include <atomic>

namespace {

constexpr int kTabWidth = 220;
constexpr int kIconLabelSize = 18;
constexpr int kCloseSize = 16;
constexpr int kSvgIconSize = 32;
// Larger pictures are no favicons; decoding them would only cost memory.
constexpr int kMaxIconSide = 1024;

std::atomic<int> g_timeoutSeconds{10};
std::atomic<qint64> g_maxBytes{512 * 1024};
std::atomic<bool> g_synchronousFetch{false};

bool looksLikeSvg(const QByteArray& data, const QString& contentType)
{
    if (contentType.contains(QLatin1String("svg"), Qt::CaseInsensitive)) {
        return true;
    }
    return data.left(1024).toLower().contains("<svg");
}

QPixmap renderSvg(const QByteArray& data)
{
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) {
        return QPixmap();
    }
    QPixmap pixmap(kSvgIconSize, kSvgIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QPixmap readRaster(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the bytes, whatever the server or the data URL
    // called them.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxIconSide || size.height() > kMaxIconSide)) {
        return QPixmap();
    }
    const QImage image = reader.read();
    if (image.isNull() || image.width() > kMaxIconSide || image.height() > kMaxIconSide) {
        return QPixmap();
    }
    return QPixmap::fromImage(image);
}

} // namespace

QWebTab::QWebTab(QWidget* parent) : QFrame(parent)
{
    CMainResources::ensureLoaded();
    setFixedWidth(kTabWidth);
    setFocusPolicy(Qt::StrongFocus);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(15, 0, 8, 0);
    m_layout->setSpacing(6);

    m_labelIcon = new QLabel(this);
    m_labelIcon->setFixedSize(kIconLabelSize, kIconLabelSize);
    m_labelIcon->setScaledContents(true);
    m_layout->addWidget(m_labelIcon);

    m_labelText = new QLabel(this);
    m_labelText->setObjectName(QStringLiteral("labelTabText"));
    m_layout->addWidget(m_labelText);

    m_btnClose = new QPushButton(this);
    m_btnClose->setObjectName(QStringLiteral("btnTabClose"));
    m_btnClose->setFixedSize(kCloseSize, kCloseSize);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(m_btnClose);

    setChecked(true);
    setIcon(QPixmap(QStringLiteral(":/image/web.icon.png")));
    connect(m_btnClose, &QPushButton::clicked, this, [this] { emit tab_close(); });
}

QWebTab::~QWebTab()
{
    dropFetch();
}

void QWebTab::setChecked(bool checked)
{
    m_checked = checked;
    setClass(checked ? QStringLiteral("tab_checked") : QStringLiteral("tab"));
}

void QWebTab::setTitle(const QString& title)
{
    m_title = title;
    elideTitle();
}

void QWebTab::setIcons(const QStringList& urls)
{
    if (urls.isEmpty()) {
        return;
    }
    // Whatever an earlier favicon URL still brings belongs to an earlier page.
    dropFetch();
    const QString& url = urls.first();
    if (url.startsWith(QLatin1String("http"), Qt::CaseInsensitive)) {
        fetchIcon(url);
        return;
    }
    QString mediaType;
    const QByteArray bytes = dataUrlBytes(url, &mediaType);
    setIcon(bytes.size() > iconMaxBytes() ? QPixmap() : decodeIcon(bytes, mediaType));
}

bool QWebTab::isFetchingIcon() const
{
    return bool(m_fetchReply);
}

void QWebTab::setIconLimits(int timeoutSeconds, qint64 maxBytes)
{
    g_timeoutSeconds = timeoutSeconds;
    g_maxBytes = maxBytes;
}

int QWebTab::iconTimeoutSeconds()
{
    return g_timeoutSeconds;
}

qint64 QWebTab::iconMaxBytes()
{
    return g_maxBytes;
}

void QWebTab::setSynchronousFetch(bool synchronous)
{
    g_synchronousFetch = synchronous;
}

QPixmap QWebTab::decodeIcon(const QByteArray& data, const QString& contentType)
{
    if (data.isEmpty()) {
        return QPixmap();
    }
    if (looksLikeSvg(data, contentType)) {
        const QPixmap svg = renderSvg(data);
        if (!svg.isNull()) {
            return svg;
        }
    }
    return readRaster(data);
}

QByteArray QWebTab::dataUrlBytes(const QString& url, QString* mediaType)
{
    const int comma = url.indexOf(QLatin1Char(','), 1);
    if (comma < 0) {
        return QByteArray::fromBase64(url.toLatin1());
    }
    QString header = url.left(comma);
    if (header.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        header.remove(0, 5);
    }
    if (mediaType) {
        *mediaType = header.section(QLatin1Char(';'), 0, 0).trimmed();
    }
    const QString payload = url.mid(comma + 1);
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        return QByteArray::fromBase64(payload.toLatin1());
    }
    return QByteArray::fromPercentEncoding(payload.toUtf8());
}

void QWebTab::onFinished(ReplyPtr reply)
{
    // A reply that is not the current download belongs to an earlier favicon,
    // or was handed in twice (finished before and after connecting).
    if (!reply || reply != m_fetchReply) {
        return;
    }
    const std::shared_ptr<QTemporaryFile> body = m_fetchBody;
    m_fetchReply.reset();
    m_fetchBody.reset();
    if (reply->errorCode() != 0 || !body) {
        return;
    }
    QFile file(body->fileName());
    if (!file.open(QIODevice::ReadOnly) || file.size() > iconMaxBytes()) {
        return;
    }
    setIcon(decodeIcon(file.readAll(), reply->headers().value(QStringLiteral("Content-Type"))));
}

void QWebTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    }
}

void QWebTab::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && m_pressed && !m_checked;
    m_pressed = false;
    if (click) {
        setChecked(true);
        emit tab_clicked();
    }
}

void QWebTab::enterEvent(QEvent* event)
{
    QFrame::enterEvent(event);
    if (!m_checked) {
        setClass(QStringLiteral("tab_hover"));
    }
}

void QWebTab::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    if (!m_checked) {
        setClass(QStringLiteral("tab"));
    }
}

void QWebTab::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elideTitle();
}

void QWebTab::setClass(const QString& name)
{
    setProperty("class", name);
    // Property selectors of a style sheet are matched when a widget is
    // polished, so a new state shows only after polishing it again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void QWebTab::elideTitle()
{
    const QString elided =
        QFontMetrics(m_labelText->font()).elidedText(m_title, Qt::ElideRight, m_labelText->width());
    m_labelText->setText(elided);
    // A later, shorter title keeps the tip of the longer one.
    if (elided.length() != m_title.length()) {
        m_labelText->setToolTip(m_title);
    }
}

void QWebTab::setIcon(const QPixmap& pixmap)
{
    m_icon = pixmap;
    m_labelIcon->setPixmap(pixmap);
}

void QWebTab::fetchIcon(const QString& url)
{
    auto body = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/ambrel-favicon-XXXXXX"));
    if (!body->open()) {
        return;
    }
    body->close();

    // A download to a file is the HTTP core's transfer that reports progress,
    // and so the one that can be stopped once the body outgrows the limit.
    HttpRequest request;
    request.setUrl(url);
    request.setFilePath(body->fileName());
    request.setTimeout(iconTimeoutSeconds());
    // The time limit is the whole wait: no further attempt after it.
    request.setRetryCount(1);
    const bool synchronous = g_synchronousFetch;
    const ReplyPtr reply = request.exec(HttpRequestType::Download, synchronous ? 0 : 1);
    HttpReply* raw = reply.get();
    raw->stopAbove(iconMaxBytes());
    m_fetchReply = reply;
    m_fetchBody = body;
    connect(raw, &HttpReply::finished, this, &QWebTab::onFinished);
    // A transfer may already be over by now (run on this thread, or faster
    // than this function); its finished() then went out before anyone listened.
    if (reply->isFinished()) {
        QMetaObject::invokeMethod(
            this, [this, reply] { onFinished(reply); }, Qt::QueuedConnection);
    }
}

void QWebTab::dropFetch()
{
    if (m_fetchReply) {
        m_fetchReply->setState(ReplyStopped);
    }
    m_fetchReply.reset();
    m_fetchBody.reset();
}
