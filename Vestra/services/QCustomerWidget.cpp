/*
 * A frameless tool popup with a translucent background that shows support contact details and the
 * account id. It opens under a point the caller gives and hides itself as soon as it stops being
 * the active window.
 */
#include "QCustomerWidget.h"

#include "QCommonMethod.h"
#include "QFormScale.h"
#include "QServiceContact.h"
#include "QUIScale.h"
#include "QUser.h"
#include "ui_QCustomerWidget.h"

#include <QEvent>

QCustomerWidget::QCustomerWidget(QWidget* parent) : QWidget(parent), ui(new Ui::QCustomerWidget)
{
    ui->setupUi(this);
    formscale::apply(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/customer.css")));
    installEventFilter(this);
    ui->labelQrcode->hide();
    ui->line1->hide();
    ui->labelText3->hide();
    ui->labelText1->hide();
    ui->labelText3->setText(tr("电话客服：%1").arg(QServiceContact::servicePhone()));
    ui->labelText4->setText(tr("客服时间：%1").arg(QServiceContact::serviceHours()));
    // Runs once here; the id line changes later only when refreshUI is called again.
    refreshUI();
    connect(ui->btnCustomer, SIGNAL(clicked()), this, SLOT(onBtnCustomer()));
}

QCustomerWidget::~QCustomerWidget()
{
    delete ui;
}

void QCustomerWidget::refreshUI()
{
    const auto& user = QUser::Instance();
    const QString id = user->isLogin() ? QString::number(user->getUserInfo().getId()) : tr("未登陆");
    ui->labelText5->setText(tr("您的ID为：%1").arg(id));
}

void QCustomerWidget::exec(QPoint point)
{
    // Centres horizontally on the point: with point (500, 300) and width 200, the popup's top-left
    // goes to (400, 300).
    move(point.x() - width() / 2, point.y());
    show();
    // The popup must be active for the later WindowDeactivate to arrive and hide it.
    activateWindow();
}

void QCustomerWidget::onBtnCustomer()
{
    QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString());
}

bool QCustomerWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Any loss of activation, such as a click outside, hides the popup; the event is still passed
    // on.
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        hide();
    }
    return QWidget::eventFilter(watched, event);
}
