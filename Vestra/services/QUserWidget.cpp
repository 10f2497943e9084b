/*
 * Account popup built from a designer form and scaled by formscale, keeping the form's spacers. It
 * runs as a frameless, translucent tool window. Every exec() reloads its labels from the QUser
 * session and its avatar from the file path in QGlobalUser's "user/avatar" setting, then shows it.
 * It hides when it loses activation. Logout hides it, logs the session out and emits
 * signal_logout.
 */
#include "QUserWidget.h"

#include "QCommonMethod.h"
#include "QFormScale.h"
#include "QGlobalUser.h"
#include "QUIScale.h"
#include "QUser.h"
#include "ui_QUserWidget.h"

#include <QEvent>
#include <QFile>
#include <QPixmap>

QUserWidget::QUserWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QUserWidget)
{
    // The form names the widget only when it has no name yet.
    ui->setupUi(this);
    formscale::Exceptions exceptions;
    exceptions.keepSpacers = true;
    formscale::apply(this, exceptions);
    initGUI();
}

QUserWidget::~QUserWidget()
{
    delete ui;
}

void QUserWidget::initGUI()
{
    setAttribute(Qt::WA_TranslucentBackground);
    // This replaces all window flags the form may have set, not only adding to them.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/user.css")));
    installEventFilter(this);
    connect(ui->btnLogout, SIGNAL(clicked()), this, SLOT(onLogout()));
    refreshUI();
}

void QUserWidget::refreshUI()
{
    const QUserInfo& info = QUser::Instance()->getUserInfo();
    ui->labelUserId->setText(QStringLiteral("(ID: %1)").arg(info.getId()));

    const QString format = QStringLiteral("%1: %2");
    switch (static_cast<int>(info.getRegType())) {
    case RegTypePhone:
        ui->labelNickname->setText(format.arg(tr("手机"), info.getNickname()));
        ui->labelUserType->setPixmap(QPixmap(QStringLiteral(":/Images/label.phone.png")));
        break;
    case RegTypeWechat:
        ui->labelNickname->setText(format.arg(tr("微信"), info.getNickname()));
        ui->labelUserType->setPixmap(QPixmap(QStringLiteral(":/Images/label.wechat.png")));
        break;
    case RegTypeQQ:
        ui->labelNickname->setText(format.arg(tr("QQ"), info.getNickname()));
        ui->labelUserType->setPixmap(QPixmap(QStringLiteral(":/Images/label.qq.png")));
        break;
    // Accounts of kind 3 keep the nickname the labels already showed.
    case 3:
        // Accounts of this kind keep what the popup showed.
        break;
    default:
        ui->labelNickname->setText(info.getNickname());
        break;
    }

    const QString avatarPath =
        QGlobalUser::getString(QStringLiteral("user"), QStringLiteral("avatar"), QString());
    QFile avatar(avatarPath);
    QPixmap picture;
    // An empty path, an unreadable file or a picture that fails to load leaves the previous avatar
    // in place.
    if (!avatarPath.isEmpty() && avatar.open(QIODevice::ReadOnly) &&
        QCommonMethod::loadServerPicture(avatar.readAll(), picture)) {
        ui->labelAvatar->setPixmap(QCommonMethod::createRoundPixmap(picture));
    }
}

void QUserWidget::exec(QPoint point)
{
    refreshUI();
    // Centres the top edge on the point: a width of 300 at (800, 140) puts the popup at (650,
    // 140).
    move(point.x() - width() / 2, point.y());
    show();
    activateWindow();
}

bool QUserWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        hide();
    }
    return QObject::eventFilter(watched, event);
}

void QUserWidget::onLogout()
{
    // The popup hides before the session logs out, then listeners such as the title bar hear of
    // it.
    hide();
    QUser::Instance()->logout();
    emit signal_logout();
}
