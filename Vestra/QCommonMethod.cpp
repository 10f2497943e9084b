/*
 * Builds the account server's redirect links and opens them in the default browser, decodes server
 * pictures under a size cap, cuts avatars to a mask, picks the title image style and shows folders
 * in the desktop's file manager. linkUrl and productLinkUrl collect ordered query items from the
 * QUser singleton, and redirectUrl encodes them onto "t.php" under the service base URL.
 * openInBrowser and openFolder only log when the desktop refuses, so callers never learn of a
 * failure. No state is kept between calls: product, user and host image are read fresh each time.
 */
#include "QCommonMethod.h"

#include "QCustomUI.h"
#include "QUser.h"
#include "logger.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QUrl>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

using QueryItems = std::vector<std::pair<QString, QString>>;

// Each value percent-encoded as UTF-8, so that a value holding '&', '=' or
// '#' cannot add or change parameters; the order stays as given.
QUrl redirectUrl(const QueryItems& items)
{
    // Only the value is encoded and the key goes in as written, so keys must already be
    // query-safe, as every key passed here is; e.g. the value "a&b" becomes "a%26b" and stays one
    // parameter.
    QStringList pairs;
    for (const auto& item : items) {
        pairs << item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    // The script name is joined by plain concatenation, so the base URL's own trailing separator
    // decides where "t.php" lands in the path.
    QUrl url(QUser::serviceBaseUrl() + QStringLiteral("t.php"));
    // StrictMode takes the query as already encoded text and does not repair stray characters in
    // it.
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

void openInBrowser(const QUrl& url)
{
    // The query is dropped from the logged URL, so device code and user id never reach the log.
    if (!QDesktopServices::openUrl(url)) {
        QLOG_WARNING(L"cannot open the link %s", url.toString(QUrl::RemoveQuery).toStdWString().c_str());
    }
}

QString accountId()
{
    // E.g. an account id of 42 is sent as "42".
    return QString::number(QUser::Instance()->getUserInfo().getId());
}

// The freedesktop file-manager interface selects items; false when no file
// manager offers it on the session bus.
bool showItemInFileManager(const QString& path)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Each check is required in turn: no session bus, no bus interface, or no registered file
    // manager all give false, and openFolder then opens a plain folder URL.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the startup id is sent empty.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks for at most 3000 ms; an error reply or a timeout counts as not shown, which sends
    // openFolder to its fallback.
    return bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

QUrl linkUrl(const QString& act, const QString& type)
{
    const auto& user = QUser::Instance();
    const QDtaProduct& product = user->getProduct();
    // The list's order is the query's order; type is inserted before version only when given.
    QueryItems items = {
        {QStringLiteral("act"), act},
        {QStringLiteral("name"), product.getId()},
        {QStringLiteral("source"), user->getSource()},
        {QStringLiteral("device_code"), user->getDeviceCode()},
    };
    // An empty type is left out entirely instead of being sent as "type=".
    if (!type.isEmpty()) {
        items.emplace_back(QStringLiteral("type"), type);
    }
    items.emplace_back(QStringLiteral("version"), product.getVersion());
    items.emplace_back(QStringLiteral("user_id"), accountId());
    return redirectUrl(items);
}

QUrl productLinkUrl(const QString& name, const QString& act, const QString& type)
{
    const QDtaProduct& product = QUser::Instance()->getProduct();
    // An empty name stands for the current product: its id and version are sent; for any other
    // name "version=" goes out empty.
    const bool current = name.isEmpty();
    QueryItems items = {
        {QStringLiteral("act"), act},
        {QStringLiteral("name"), current ? product.getId() : name},
    };
    if (!type.isEmpty()) {
        items.emplace_back(QStringLiteral("type"), type);
    }
    items.emplace_back(QStringLiteral("version"), current ? product.getVersion() : QString());
    items.emplace_back(QStringLiteral("user_id"), accountId());
    return redirectUrl(items);
}

} // namespace

namespace QCommonMethod {

void openUrl(const QString& act, const QString& type)
{
    openInBrowser(linkUrl(act, type));
}

void openLink(const QString& name, const QString& act, const QString& type)
{
    openInBrowser(productLinkUrl(name, act, type));
}

bool loadServerPicture(const QByteArray& bytes, QPixmap& picture)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    QImageReader reader(&buffer);
    // The reader gets the size the file states before any pixel is decoded; a format stating none
    // gives an invalid size and is refused. E.g. 4096 x 10 fails on the width, while 2048 x 2048
    // passes.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxServerPictureSide || size.height() > kMaxServerPictureSide) {
        QLOG_WARNING(L"picture from the account server refused: it states %d x %d pixels", size.width(),
                     size.height());
        return false;
    }
    QImage image;
    if (!reader.read(&image)) {
        return false;
    }
    // `picture` is assigned only here, so every false return leaves the caller's pixmap as it was.
    picture = QPixmap::fromImage(image);
    return true;
}

QPixmap createRoundPixmap(const QPixmap& source)
{
    const int size = 34;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const QPixmap mask(QStringLiteral(":/Images/avatar.mask.png"));
    QPainter painter(&image);
    // Source mode makes the fill replace the new image's uninitialised pixels with full
    // transparency instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(0, 0, mask);
    // SourceOut keeps the source only where the destination is transparent, so the avatar shows
    // outside the mask's opaque parts and wherever the mask does not reach.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
    // Stretched to 34 × 34 regardless of aspect ratio, without smoothing.
    painter.drawPixmap(0, 0, source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.end();
    return QPixmap::fromImage(image);
}

QString getTitleImageStyle()
{
    const QString style = QStringLiteral("border-image:url(%1)");
    // A host-set about image wins over the built-in pictures whatever the product type.
    const QString& about = QCustomUI::getAboutImage();
    if (!about.isEmpty()) {
        return style.arg(about);
    }
    // Built-in pictures exist for app types 0 to 3, 6 and 7, named after the number: type 2 gives
    // ":/Images/title/type2.png"; any other type gives an empty style.
    switch (static_cast<int>(QUser::Instance()->getProduct().getAppType())) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
        return style.arg(QStringLiteral(":/Images/title/type%1.png")
                             .arg(static_cast<int>(QUser::Instance()->getProduct().getAppType())));
    default:
        return QString();
    }
}

} // namespace QCommonMethod

namespace Vestra {

void openFolder(const QString& path, bool select)
{
    // E.g. "/a/b/../c/" becomes "/a/c" before it reaches D-Bus or the URL.
    const QString clean = QDir::cleanPath(path);
    // Without `select` the D-Bus route is never tried and the path itself is opened.
    if (select && showItemInFileManager(clean)) {
        return;
    }
    // Without a file manager that selects, the folder that holds the item.
    const QString folder = select ? QFileInfo(clean).absolutePath() : clean;
    // E.g. with `select`, "/home/u/a.txt" falls back to opening "/home/u".
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        QLOG_WARNING(L"cannot open the folder %s", folder.toStdWString().c_str());
    }
}

void setCtrlProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget) {
        return;
    }
    widget->setProperty(name, value);
    // Unpolish before polish drops the style's state for the old value, so selectors on the new
    // value are matched afresh.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace Vestra
