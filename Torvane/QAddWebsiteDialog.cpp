#include "QAddWebsiteDialog.h"

#include "ui_QAddWebsiteDialog.h"

#include "WebAddress.h"

#include <QCursor>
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
    if (!isWebAddress(url)) {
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
