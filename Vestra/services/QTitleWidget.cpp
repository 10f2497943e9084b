/*
 * Builds a product window's title bar inside a container widget and wires its buttons to the
 * window and to the user-help object. An event filter watches two widgets. A double-click on the
 * container toggles maximise. The account frame shows hover colours and opens the account popup
 * when a left press and release both land on it. Maximise and account changes act in two steps:
 * the button and visibility states change at once, and the window state or the repaint follows
 * kDelayMs later. Those later steps check the frameUser pointer because the container and its
 * widgets may be gone by then.
 */
#include "QTitleWidget.h"

#include "QCommonMethod.h"
#include "QUIScale.h"
#include "QUser.h"
#include "QUserHelp.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, int width, int height)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(width, height);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QTitleWidget::QTitleWidget(QWidget* titleWidget, QWidget* window, QObject* userHelp)
    : m_titleWidget(titleWidget), m_window(window), m_userHelp(userHelp)
{
    initUi();
    // initUi() must come first: the style sheet, title text and icon style go onto widgets it
    // creates.
    m_titleWidget->setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/title.css")));
    labelTitle->setText(QUser::Instance()->getProduct().getName());
    labelIco->setStyleSheet(QCommonMethod::getTitleImageStyle());

    connect(btnMax, SIGNAL(clicked()), this, SLOT(onBtnMax()));
    connect(btnMin, SIGNAL(clicked()), this, SLOT(onBtnMin()));
    connect(btnClose, SIGNAL(clicked()), this, SLOT(onBtnClose()));
    // These connections go by name, so the user-help object only needs the signals, not the
    // QUserHelp type. The calls below that need QUserHelp cast first and do nothing for another
    // type.
    connect(m_userHelp, SIGNAL(signal_avatar(const QPixmap&)), this, SLOT(onUserAvatar(const QPixmap&)));
    connect(m_userHelp, SIGNAL(signal_login(const QString&)), this, SLOT(onUserLogin(const QString&)));
    connect(m_userHelp, SIGNAL(signal_logout()), this, SLOT(onUserLogout()));
    // The window's onBtnMax() is told of each toggle before the delayed state change runs.
    connect(this, SIGNAL(signal_max()), m_window, SLOT(onBtnMax()));
    connect(btnLogin, &QPushButton::clicked, this, [this] {
        if (auto* help = qobject_cast<QUserHelp*>(m_userHelp)) {
            help->login();
        }
    });
    connect(btnCustomer, &QPushButton::clicked, this, &QTitleWidget::onBtnCustomer);
    connect(btnMenu, &QPushButton::clicked, this, &QTitleWidget::onBtnMenu);
    // Nobody else holds the title bar: it goes with the widgets it built.
    connect(m_titleWidget, &QObject::destroyed, this, &QObject::deleteLater);

    m_titleWidget->installEventFilter(this);
    // m_menu stays null when the user-help object is no QUserHelp, and the menu button then does
    // nothing.
    if (auto* help = qobject_cast<QUserHelp*>(m_userHelp)) {
        help->preLogin();
        m_menu = help->initMenu();
    }
    btnMenu->setStyleSheet(QUIScale::scale(QStringLiteral("font-size:14px")));
}

QTitleWidget::~QTitleWidget()
{
    // frameUser is null once the container has destroyed its children. Only a frame that is still
    // alive has a filter to remove.
    if (frameUser) {
        frameUser->removeEventFilter(this);
    }
}

void QTitleWidget::initUi()
{
    // Giving the container as parent installs this layout on it. This is why the container must
    // not have a layout already.
    horizontalLayout_5 = new QHBoxLayout(m_titleWidget);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(8);
    horizontalLayout_5->setContentsMargins(10, 0, 10, 0);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(8);
    labelIco = new QLabel(m_titleWidget);
    labelIco->setObjectName(QStringLiteral("labelIco"));
    labelIco->setMinimumSize(33, 2);
    labelIco->setMaximumSize(2, 34);
    horizontalLayout_2->addWidget(labelIco);
    horizontalLayout_14 = new QHBoxLayout();
    horizontalLayout_14->setObjectName(QStringLiteral("horizontalLayout_14"));
    horizontalLayout_14->setSpacing(6);
    const QMargins defaults = horizontalLayout_14->contentsMargins();
    horizontalLayout_14->setContentsMargins(defaults.left(), defaults.top(), defaults.right(), 0);
    labelTitle = new QLabel(m_titleWidget);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    labelTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_14->addWidget(labelTitle);
    horizontalLayout_2->addLayout(horizontalLayout_14);
    horizontalLayout_5->addLayout(horizontalLayout_2);

    // The expanding spacer pushes the account area and the window buttons to the right edge, with
    // the icon and title on the left.
    horizontalSpacer = new QSpacerItem(446, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_5->addItem(horizontalSpacer);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(20);
    const QMargins outer = horizontalLayout_3->contentsMargins();
    horizontalLayout_3->setContentsMargins(10, outer.top(), 10, outer.bottom());
    auto* frame = new QFrame(m_titleWidget);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frameUser = frame;
    frameUser->setObjectName(QStringLiteral("frameUser"));
    frameUser->setMinimumSize(0, 0);
    frameUser->setMaximumHeight(36);
    frameUser->setCursor(Qt::PointingHandCursor);
    // The frame stays hidden until onUserLogin(). Mouse tracking lets the filter see it as the
    // pointer passes over.
    frameUser->hide();
    frameUser->installEventFilter(this);
    frameUser->setMouseTracking(true);
    horizontalLayout_35 = new QHBoxLayout(frameUser);
    horizontalLayout_35->setObjectName(QStringLiteral("horizontalLayout_35"));
    horizontalLayout_35->setSpacing(2);
    horizontalLayout_35->setContentsMargins(0, 0, 0, 0);
    labelAvatar = new QLabel(frameUser);
    labelAvatar->setObjectName(QStringLiteral("labelAvatar"));
    labelAvatar->setFixedSize(34, 34);
    horizontalLayout_35->addWidget(labelAvatar);
    label = new QLabel(frameUser);
    label->setObjectName(QStringLiteral("label"));
    // A fixed 4-pixel gap between the avatar and the nickname.
    label->setFixedWidth(4);
    horizontalLayout_35->addWidget(label);
    labelNickname = new QLabel(frameUser);
    labelNickname->setObjectName(QStringLiteral("labelNickname"));
    labelNickname->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    labelNickname->setMaximumHeight(22);
    horizontalLayout_35->addWidget(labelNickname);
    horizontalLayout_3->addWidget(frameUser);

    btnLogin = makeButton(m_titleWidget, "btnLogin", 76, 29);
    btnLogin->setText(QStringLiteral("登录"));
    horizontalLayout_3->addWidget(btnLogin);
    btnCustomer = makeButton(m_titleWidget, "btnCustomer", 76, 29);
    btnCustomer->setText(QStringLiteral("客服"));
    horizontalLayout_3->addWidget(btnCustomer);
    btnMenu = makeButton(m_titleWidget, "btnMenu", 76, 29);
    btnMenu->setText(QStringLiteral("菜单"));
    horizontalLayout_3->addWidget(btnMenu);
    horizontalLayout_5->addLayout(horizontalLayout_3);

    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(10);
    btnMin = makeButton(m_titleWidget, "btnMin", 34, 34);
    horizontalLayout_4->addWidget(btnMin);
    btnMax = makeButton(m_titleWidget, "btnMax", 34, 34);
    // Checkable so that the checked state can show whether the window is maximised.
    btnMax->setCheckable(true);
    horizontalLayout_4->addWidget(btnMax);
    btnClose = makeButton(m_titleWidget, "btnClose", 34, 34);
    horizontalLayout_4->addWidget(btnClose);
    horizontalLayout_5->addLayout(horizontalLayout_4);
}

bool QTitleWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click that reaches the container itself, not one taken by a button, toggles
    // maximise.
    if (watched == m_titleWidget && event->type() == QEvent::MouseButtonDblClick) {
        onBtnMax();
    } else if (watched == frameUser) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            labelNickname->setStyleSheet(QStringLiteral("color: #3A53D2;border-color: #3A53D2;"));
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            labelNickname->setStyleSheet(QStringLiteral("color: #2D2D2D;border-color: #2D2D2D;"));
            break;
        case QEvent::MouseButtonPress:
            // A press with any other button clears the flag. The release that follows then opens
            // nothing.
            m_userPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            break;
        case QEvent::MouseButtonRelease:
            if (m_userPressed && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_userPressed = false;
                showUserWidget();
            }
            break;
        default:
            break;
        }
    }
    // Returns the base result, so the watched widgets still receive every event they are shown
    // here.
    return QObject::eventFilter(watched, event);
}

void QTitleWidget::onBtnMin()
{
    m_window->showMinimized();
}

void QTitleWidget::onBtnMax()
{
    QPointer<QWidget> window = m_window;
    // The state is read before the toggle, so the delayed step knows which way to go even if the
    // window has changed meanwhile.
    const bool maximized = m_window->isMaximized();
    if (maximized) {
        emit signal_max();
        btnMax->setChecked(false);
    } else {
        btnMax->setChecked(true);
        emit signal_max();
    }
    // The timer is tied to this object and is dropped if the title bar goes first. The QPointer
    // copy covers a window destroyed within the delay.
    QTimer::singleShot(kDelayMs, this, [this, window, maximized] {
        // The widgets die with the container, the window on its own.
        if (!window || !frameUser) {
            return;
        }
        if (maximized) {
            window->showNormal();
        } else {
            window->showMaximized();
        }
        btnMax->update();
    });
}

void QTitleWidget::onBtnClose()
{
    m_window->close();
}

int QTitleWidget::titleBottom() const
{
    // Example: a container at screen y 100 and 40 high gives 140.
    return m_titleWidget->mapToGlobal(QPoint(0, 0)).y() + m_titleWidget->height();
}

void QTitleWidget::onBtnCustomer()
{
    // The point is the button's horizontal centre on the container's bottom edge.
    const QPoint point(btnCustomer->mapToGlobal(QPoint(0, 0)).x() + btnCustomer->width() / 2, titleBottom());
    if (auto* help = qobject_cast<QUserHelp*>(m_userHelp)) {
        help->showCustomerWidget(point);
    }
}

void QTitleWidget::onBtnMenu()
{
    if (!m_menu) {
        return;
    }
    // Polishing first makes sizeHint() include what the style sheet sets. The width is then kept
    // within the menu's own limits.
    m_menu->ensurePolished();
    const int menuWidth = qBound(m_menu->minimumWidth(), m_menu->sizeHint().width(), m_menu->maximumWidth());
    // Centres the menu under the button. A button at x 1000 and 76 wide with a 176-wide menu gives
    // x 1000 - (176 - 76) / 2 = 950. exec() blocks until the menu closes.
    const QPoint point(btnMenu->mapToGlobal(QPoint(0, 0)).x() - (menuWidth - btnMenu->width()) / 2,
                       titleBottom());
    m_menu->exec(point);
}

void QTitleWidget::showUserWidget()
{
    const QPoint point(frameUser->mapToGlobal(QPoint(0, 0)).x() + frameUser->width() / 2, titleBottom());
    if (auto* help = qobject_cast<QUserHelp*>(m_userHelp)) {
        help->showUserWidget(point);
    }
}

void QTitleWidget::onUserAvatar(const QPixmap& avatar)
{
    // scaled() stretches the picture to the label's exact size, ignoring its aspect ratio.
    labelAvatar->setPixmap(avatar.scaled(labelAvatar->size()));
    refreshWidgetsLater();
}

void QTitleWidget::onUserLogin(const QString& nickname)
{
    labelNickname->setText(nickname);
    // After login the account frame replaces the login button, and after logout the login button
    // returns.
    frameUser->show();
    btnLogin->hide();
    refreshWidgetsLater();
}

void QTitleWidget::onUserLogout()
{
    btnLogin->show();
    frameUser->hide();
    refreshWidgetsLater();
}

void QTitleWidget::refreshWidgetsLater()
{
    QTimer::singleShot(kDelayMs, this, &QTitleWidget::refreshWidgets);
}

void QTitleWidget::refreshWidgets()
{
    // The container may have been destroyed during the delay. Its widgets went with it, and
    // frameUser then reads null.
    if (!frameUser) {
        return;
    }
    btnLogin->update();
    labelNickname->update();
    labelAvatar->update();
    frameUser->update();
    m_titleWidget->update();
}
