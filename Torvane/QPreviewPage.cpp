/*
 * Shows the saved site list of m_previews as a grid of tiles ending in an add tile, and sends a
 * chosen site or a keyword search to the browser link as a "url:" message. Adding a site goes from
 * QAddWebsiteDialog to onApply, which builds the site record, starts a favicon download into a
 * temporary file and parks the record in m_pending under its reply. onFinished takes the record
 * back, and finishAddition keeps the icon only if it checks out as an image, else reuses an
 * earlier icon or the default picture, then adds the site and rebuilds the grid. A notice label
 * reports whether the stored list was found damaged.
 */
#include "QPreviewPage.h"

#include "IBrowserLink.h"
#include "OsmerinResources.h"
#include "QAddWebsiteDialog.h"
#include "QGlobal.h"
#include "QWebItem.h"
#include "ui_QPreviewPage.h"

#include "HttpRequest.h"
#include "JsonUtil.h"
#include "Md5.h"
#include "QUIScale.h"
#include "WebAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

namespace {

const QString kFallbackPicture = QStringLiteral("web.icon.png");

QString iconFileName(const QString& iconUrl)
{
    // Every site on the same host gets the same favicon address and so the same file name, which
    // is what lets finishAddition reuse an icon fetched before.
    return QString::fromStdString(md5Hex(iconUrl.toUtf8().toStdString())) + QStringLiteral(".ico");
}

bool decodesAsImage(const QString& path)
{
    QImageReader reader(path);
    // The format is judged by content because the download ends in .tmp, so the suffix says
    // nothing; a null image means the bytes did not decode.
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

} // namespace

QPreviewPage::QPreviewPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::QPreviewPage), m_link(IBrowserLink::kernel())
{
    ui->setupUi(this);
    hide();
    osmerin::ensureResources();
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/preview_page.css")));
    connect(ui->btnSearch, &QPushButton::clicked, this, &QPreviewPage::onKeywordSearch);
    // A list written again is sound, whatever the file held at start.
    connect(&m_previews, &QPreviews::saved, this, &QPreviewPage::showDamageNotice);
    // Also called at start, so the label shows the state of the list as loaded, before any save.
    showDamageNotice();
    refreshItems();
}

// Said once: with the damaged list kept aside the built-in one replaces it,
// so the next start finds a sound list and says nothing.
void QPreviewPage::showDamageNotice()
{
    if (!m_previews.wasDamaged()) {
        ui->labelText22->hide();
        return;
    }
    const QString path = QDir::toNativeSeparators(QPreviews::damagedPath());
    ui->labelText22->setText(m_previews.keptAside()
                                 ? tr("保存的网站列表已损坏，已另存为 %1，现显示默认网站").arg(path)
                                 : tr("保存的网站列表已损坏，现显示默认网站"));
    ui->labelText22->show();
}

QPreviewPage::~QPreviewPage()
{
    // A download still running appends to its file until it ends; the name
    // goes now, the space when the worker closes it.
    for (const Addition& addition : qAsConst(m_pending)) {
        QFile::remove(addition.tempPath);
    }
    delete ui;
}

void QPreviewPage::setBrowserLink(IBrowserLink* link)
{
    m_link = link ? link : IBrowserLink::kernel();
}

void QPreviewPage::setIconLimits(int timeoutSeconds, qint64 maxBytes)
{
    // Read when a download starts, so a download already running keeps the limits it was given.
    m_iconTimeoutSeconds = timeoutSeconds;
    m_iconMaxBytes = maxBytes;
}

void QPreviewPage::clearItems()
{
    // Walking backwards keeps the indices valid while takeAt shrinks the layout.
    for (int i = ui->gridLayout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = ui->gridLayout->takeAt(i);
        // A tile whose signal is being handled must outlive this call.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void QPreviewPage::refreshItems()
{
    clearItems();
    const int n = m_previews.count();
    // Only the last kVisibleSites sites are shown; k restarts at 0 so the grid fills row by row,
    // e.g. with 4 columns k = 5 goes to row 1, column 1.
    const int first = n > kVisibleSites ? n - kVisibleSites : 0;
    for (int i = first; i < n; ++i) {
        const int k = i - first;
        auto* tile = new QWebItem(m_previews.at(i));
        connect(tile, &QWebItem::clicked, this, &QPreviewPage::onWebItemClicked);
        connect(tile, &QWebItem::remove, this, &QPreviewPage::onWebItemRemove);
        ui->gridLayout->addWidget(tile, k / kColumns, k % kColumns);
    }
    // clearItems left the layout empty, so c is the number of site tiles just added and the add
    // tile takes the next free cell.
    const int c = ui->gridLayout->count();
    // A QWebItem made without a site serves as the add tile; its click opens the add dialog
    // instead of sending an address.
    auto* addTile = new QWebItem();
    connect(addTile, &QWebItem::clicked, this, &QPreviewPage::onAddWebItem);
    ui->gridLayout->addWidget(addTile, c / kColumns, c % kColumns);
}

void QPreviewPage::onWebItemClicked(QString url)
{
    m_link->sendMessage(QStringLiteral("url:") + url);
}

void QPreviewPage::onWebItemRemove(QWebItem* item)
{
    if (!item) {
        return;
    }
    // The site is removed by the tile's title.
    m_previews.remove(item->title());
    refreshItems();
}

QString QPreviewPage::searchMessage(const QString& host, const QString& text)
{
    return QStringLiteral("url:") + webaddr::navigationTarget(text, host);
}

void QPreviewPage::onKeywordSearch()
{
    m_link->sendMessage(searchMessage(webaddr::searchHost(), ui->editKeyword->text()));
}

QString QPreviewPage::getFaviconUrl(const QString& url)
{
    const int scheme = url.indexOf(QStringLiteral("://"));
    if (scheme >= 1) {
        const int slash = url.indexOf(QLatin1Char('/'), scheme + 3);
        const QString base = slash < 0 ? url : url.left(slash);
        return base + QStringLiteral("/favicon.ico");
    }
    QString base = url;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QStringLiteral("/favicon.ico");
}

void QPreviewPage::onAddWebItem()
{
    // The dialog lives on the stack, so the connection to onApply ends with it when this call
    // returns.
    QAddWebsiteDialog dialog(this);
    connect(&dialog, &QAddWebsiteDialog::apply, this, &QPreviewPage::onApply);
    dialog.execCenter();
}

void QPreviewPage::onApply(const QString& name, const QString& url)
{
    // Every addition keeps its own record and its own download file, so
    // additions whose downloads overlap neither overwrite each other's site
    // nor write into each other's icon.
    Addition addition;
    jsonx::member(addition.item, QStringLiteral("title")) = jsonx::fromQString(name);
    jsonx::member(addition.item, QStringLiteral("url")) = jsonx::fromQString(url);
    // local stays true unless finishAddition falls back to the default picture.
    jsonx::member(addition.item, QStringLiteral("local")) = true;
    const QString iconUrl = getFaviconUrl(url);
    const QString fileName = iconFileName(iconUrl);
    jsonx::member(addition.item, QStringLiteral("img")) = jsonx::fromQString(fileName);

    // QTemporaryFile replaces XXXXXX with a unique part, so two downloads of the same icon never
    // write to the same file.
    QTemporaryFile temp(QStringLiteral("%1/%2.XXXXXX.tmp").arg(QGlobal::imgPath(), fileName));
    // The file must outlive temp: the download writes into it, and finishAddition renames or
    // removes it.
    temp.setAutoRemove(false);
    if (!temp.open()) {
        // Without a temp file the site is still added; a null reply fails acceptIcon, so the site
        // gets an earlier icon or the fallback.
        finishAddition(addition, nullptr);
        return;
    }
    addition.tempPath = temp.fileName();
    // Closed so that the download can open the file itself.
    temp.close();

    HttpRequest request;
    request.setUrl(iconUrl);
    request.setFilePath(addition.tempPath);
    request.setTimeout(m_iconTimeoutSeconds);
    // The time limit is the whole wait: no further attempts after it.
    request.setRetryCount(1);
    const ReplyPtr reply = request.exec(HttpRequestType::Download, 1);
    HttpReply* raw = reply.get();
    raw->stopAbove(m_iconMaxBytes);
    connect(raw, &HttpReply::finished, this, &QPreviewPage::onFinished);
    // Keyed by the raw reply pointer, which onFinished matches with reply.get().
    m_pending.insert(raw, addition);
}

void QPreviewPage::onFinished(ReplyPtr reply)
{
    const auto it = m_pending.find(reply.get());
    // A reply not in m_pending is ignored, so each addition is finished at most once.
    if (it == m_pending.end()) {
        return;
    }
    // Copied before erase, since erasing invalidates the iterator.
    Addition addition = it.value();
    m_pending.erase(it);
    finishAddition(addition, reply.get());
}

bool QPreviewPage::acceptIcon(const Addition& addition, const HttpReply* reply) const
{
    if (!reply || reply->statusCode() != 200 || reply->errorCode() != 0 ||
        !reply->headers().value(QStringLiteral("Content-Type")).contains(QStringLiteral("image"))) {
        return false;
    }
    const QFileInfo temp(addition.tempPath);
    // Apart from the status and headers, the file on disk must also fit within m_iconMaxBytes and
    // decode as an image.
    return temp.size() <= m_iconMaxBytes && decodesAsImage(addition.tempPath);
}

void QPreviewPage::finishAddition(Addition addition, const HttpReply* reply)
{
    const QString fileName = jsonx::asQString(jsonx::member(addition.item, QStringLiteral("img")));
    const QString finalPath = QGlobal::imgPath() + QLatin1Char('/') + fileName;
    bool stored = false;
    if (acceptIcon(addition, reply)) {
        // Any older file is removed first because QFile::rename fails when the target exists.
        QFile::remove(finalPath);
        stored = QFile::rename(addition.tempPath, finalPath);
    }
    if (!stored) {
        // An icon fetched earlier from the same address serves again.
        const QFileInfo earlier(finalPath);
        // A file of kReusableIconSize bytes or fewer does not count as an icon, so the record
        // switches to the fallback picture with local false.
        if (!(earlier.isFile() && earlier.size() > kReusableIconSize)) {
            jsonx::member(addition.item, QStringLiteral("local")) = false;
            jsonx::member(addition.item, QStringLiteral("img")) = jsonx::fromQString(kFallbackPicture);
        }
    }
    // After a successful rename the temp file no longer exists, so this only clears rejected
    // downloads; an empty tempPath (no temp file made) is skipped.
    if (!addition.tempPath.isEmpty()) {
        QFile::remove(addition.tempPath);
    }
    // The site is added whatever the download did; only its picture depends on it.
    m_previews.add(addition.item);
    refreshItems();
}
