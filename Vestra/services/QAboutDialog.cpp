/*
 * Fills the about box from the session's current product and wires its close and web-site buttons.
 * The web-site and contact buttons start hidden.
 */
#include "QAboutDialog.h"

#include "QCommonMethod.h"
#include "QFormScale.h"
#include "QServiceContact.h"
#include "QUser.h"
#include "ui_QAboutDialog.h"

#include <QDesktopServices>
#include <QUrl>

QAboutDialog::QAboutDialog(QWidget* parent) : QBaseDialog(parent), ui(new Ui::QAboutDialog)
{
    ui->setupUi(this);
    formscale::apply(this);
    initDialog(QStringLiteral(":/qss/about.css"));
    connect(ui->btnClose, SIGNAL(clicked()), this, SLOT(onClose()));
    connect(ui->btnWebSite, SIGNAL(clicked()), this, SLOT(onBtnWebSite()));
    ui->btnWebSite->hide();
    ui->btnContact->hide();

    const QDtaProduct& product = QUser::Instance()->getProduct();
    ui->labelAboutName->setText(product.getName());
    ui->labelAboutVersion->setText(tr("版本号：%1").arg(product.getVersion()));
    ui->labelAboutIco->setStyleSheet(QCommonMethod::getTitleImageStyle());
}

QAboutDialog::~QAboutDialog()
{
    // ui is created in the constructor and deleted only here.
    delete ui;
}

void QAboutDialog::onBtnWebSite()
{
    QCommonMethod::openUrl(QStringLiteral("home"), QString());
}

void QAboutDialog::onBtnContact()
{
    const QString name = QUser::Instance()->getProduct().getName();
    // The product name is put into the subject as it is. TolerantMode lets QUrl accept characters
    // such as spaces and encode them.
    const QString link =
        QStringLiteral("mailto:") + QServiceContact::supportMail() + QStringLiteral("?subject=%1").arg(name);
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}
