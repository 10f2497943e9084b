#include "QAddWebsiteDialog.h"

#include "ui_QAddWebsiteDialog.h"

#include "WebAddress.h"

#include <QCursor>
#include <QRegularExpression>
#include <QToolTip>
#include <QUrl>

namespace {

bool isWebScheme(const QString& name)
{
    return name == QLatin1String("http") || name == QLatin1String("https");
}

// A scheme typed twice ("http://http://x.com", or "http//x.com" fixed up)
// reads as the host "http" followed by the path "//x.com": an address that
// opens an error page, not the site that was meant.
bool namesSchemeAsHost(const QUrl& url)
{
    return isWebScheme(url.host()) && url.path().startsWith(QLatin1String("//"));
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && isWebScheme(url.scheme()) && !url.host().isEmpty() && !namesSchemeAsHost(url);
}

QString decoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A host as the engine asks for it: ASCII-compatible, in lower case.
QString aceHost(const QString& host)
{
    return QString::fromLatin1(QUrl::toAce(host)).toLower();
}

// Whether the authority as typed ("user@host:port") is the one the address
// has. The fix-up reads text that only looks like a scheme as an authority
// and drops what is empty in it: "http:" becomes the host "http" with no port
// ("http://http:/x.com" would be saved as http://http/x.com).
bool authorityKept(const QString& typed, const QUrl& url)
{
    QString hostAndPort = typed;
    const int at = typed.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = decoded(url.userInfo(QUrl::FullyEncoded));
        if (userInfo.isEmpty() || decoded(typed.left(at)) != userInfo) {
            return false;
        }
        hostAndPort = typed.mid(at + 1);
    } else if (!url.userInfo().isEmpty()) {
        return false;
    }
    QString host = hostAndPort;
    const int bracket = hostAndPort.lastIndexOf(QLatin1Char(']'));
    const int colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    if (colon > bracket) {
        if (hostAndPort.mid(colon + 1) != QString::number(url.port())) {
            return false;
        }
        host = hostAndPort.left(colon);
    } else if (url.port() != -1) {
        return false;
    }
    if (host.startsWith(QLatin1Char('['))) {
        return host.mid(1, host.size() - 2).compare(url.host(), Qt::CaseInsensitive) == 0;
    }
    return aceHost(decoded(host)) == aceHost(url.host());
}

// Whether the fixed-up address is what the user typed with at most its scheme
// and a path "/" added: the tile must open the page that was typed. Case,
// percent-encoding and the host's ASCII form only spell the same address.
bool keepsTypedAddress(const QString& typed, const QUrl& url)
{
    static const QRegularExpression schemeAndSlashes(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    QString rest = typed;
    const QRegularExpressionMatch scheme = schemeAndSlashes.match(typed);
    if (scheme.hasMatch()) {
        if (scheme.captured(1).toLower() != url.scheme()) {
            return false;
        }
        rest = typed.mid(scheme.capturedLength());
    }
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    int end = rest.indexOf(authorityEnd);
    if (end < 0) {
        end = rest.size();
    }
    if (!authorityKept(rest.left(end), url)) {
        return false;
    }
    QString path = rest.mid(end);
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    QString fixed = url.path(QUrl::FullyDecoded);
    if (url.hasQuery()) {
        fixed += QLatin1Char('?') + url.query(QUrl::FullyDecoded);
    }
    if (url.hasFragment()) {
        fixed += QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
    }
    return decoded(path) == fixed;
}

} // namespace

QAddWebsiteDialog::QAddWebsiteDialog(QWidget* parent) : QDialog(parent), ui(new Ui::QAddWebsiteDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    connect(ui->btnApply, &QPushButton::clicked, this, &QAddWebsiteDialog::onBtnApply);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QAddWebsiteDialog::onBtnCancel);
    connect(ui->btnClose, &QPushButton::clicked, this, &QAddWebsiteDialog::onBtnClose);
}

QAddWebsiteDialog::~QAddWebsiteDialog()
{
    delete ui;
}

int QAddWebsiteDialog::execCenter()
{
    if (QWidget* parent = parentWidget()) {
        move(parent->mapToGlobal(QPoint((parent->width() - width()) / 2, (parent->height() - height()) / 2)));
    }
    return exec();
}

void QAddWebsiteDialog::showHint(const QString& text)
{
    QToolTip::showText(QCursor::pos() - QPoint(0, 50), text, this);
}

void QAddWebsiteDialog::onBtnApply()
{
    const QString name = ui->editName->text().trimmed();
    if (name.isEmpty()) {
        showHint(tr("请输入名称"));
        return;
    }
    const QString typed = ui->editUrl->text().trimmed();
    if (typed.isEmpty()) {
        showHint(tr("请输入URL"));
        return;
    }
    // Only a web address can become a tile: anything else would open a blank
    // tab and fetch its icon from nowhere.
    const QUrl url = webaddr::fixUp(typed);
    if (!isWebAddress(url) || !keepsTypedAddress(typed, url)) {
        showHint(tr("请输入有效的网址（http或https）"));
        return;
    }
    emit apply(name, url.toString(QUrl::FullyEncoded));
    accept();
}

void QAddWebsiteDialog::onBtnCancel()
{
    reject();
}

void QAddWebsiteDialog::onBtnClose()
{
    reject();
}
