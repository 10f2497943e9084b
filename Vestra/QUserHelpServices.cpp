// QUserHelp's service windows: the product menu, the update check and its
// dialog, the about box, customer service, the account popup, the
// recommendation strip, the title bar, and the account messages of the bus.

#include "QUserHelp.h"

#include "CSetting.h"
#include "JsonUtil.h"
#include "QAboutDialog.h"
#include "QCheckUpdateDialog.h"
#include "QCommonMethod.h"
#include "QRecommendWidget.h"
#include "QTitleWidget.h"
#include "QUIScale.h"
#include "QUser.h"
#include "QUserWidget.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace {

// A JSON boolean gives its own value and an integral number gives true when it is nonzero; every
// other value, text "true" included, reads as false.
bool flagMember(const QValue& data, const char* name)
{
    const QValue& value = jsonx::member(data, QString::fromLatin1(name));
    if (value.isBool()) {
        return value.asBool();
    }
    return value.isIntegral() && value.asLargestInt() != 0;
}

// Arrays and objects give an empty text, like a missing value, so callers here cannot tell an
// unreadable member from an empty one.
QString textMember(const QValue& data, const char* name)
{
    const QValue& value = jsonx::member(data, QString::fromLatin1(name));
    return value.isArray() || value.isObject() ? QString() : jsonx::asQString(value);
}

} // namespace

void QUserHelp::checkUpdate(bool manual)
{
    // onHttpGetVersionInfo reads this flag back, so a second call before the first reply arrives
    // decides how that reply is shown.
    m_manualCheck = manual;
    QUser::Instance()->httpGetVersionInfo(this,
                                          SLOT(onHttpGetVersionInfo(bool, const QValue&, const QString&)));
}

void QUserHelp::onHttpGetVersionInfo(bool bSuccess, const QValue& val, const QString& msg)
{
    Q_UNUSED(msg);
    // Cleared before the dialog runs its own event loop, in which the next
    // reply may already arrive.
    const bool manual = m_manualCheck;
    m_manualCheck = false;
    // A successful reply that is no object ends silently, even for a manual check.
    if (bSuccess) {
        if (!val.isObject()) {
            return;
        }
        const QString version = textMember(val, "ver");
        // The ignore mark sits in a settings group named by the version text itself; a manual
        // check shows even an ignored version.
        if (CSetting::getBoolean(version, QStringLiteral("ignore"), false) && !manual) {
            return;
        }
        // Unlike the failure dialog below, this one gets no parent widget.
        auto* dialog = new QCheckUpdateDialog();
        dialog->setUrl(textMember(val, "url"));
        dialog->setProductVersion(version);
        dialog->setForceUpgrade(flagMember(val, "force_upgrade"));
        dialog->setUpdateContent(textMember(val, "updateDetails"));
        dialog->setSha256(textMember(val, "sha256"));
        dialog->execActive();
        delete dialog;
    } else if (manual) {
        QCheckUpdateDialog dialog(m_parent);
        dialog.execActive();
    }
}

QMenu* QUserHelp::initMenu()
{
    auto* menu = new QMenu(m_parent);
    menu->setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/menu.css")));

    // The actions are owned by this helper, not by the menu, so each initMenu call adds three more
    // actions that live as long as the helper.
    auto* tutorial = new QAction(QIcon(QStringLiteral(":/Images/menuUserGuide.png")), tr("使用教程"), this);
    connect(tutorial, &QAction::triggered, this,
            [] { QCommonMethod::openUrl(QStringLiteral("tutorial"), QString()); });
    auto* about = new QAction(QIcon(QStringLiteral(":/Images/menuAbout.png")), tr("关于我们"), this);
    connect(about, &QAction::triggered, this, [this] { showAboutDialog(); });
    auto* update = new QAction(QIcon(QStringLiteral(":/Images/menuUpdate.png")), tr("检查更新"), this);
    connect(update, &QAction::triggered, this, [this] { checkUpdate(true); });

    menu->addAction(tutorial);
    menu->addAction(about);
    menu->addAction(update);
    return menu;
}

void QUserHelp::showAboutDialog()
{
    auto* dialog = new QAboutDialog(m_parent);
    dialog->execActive();
    delete dialog;
}

void QUserHelp::showCustomerWidget(const QPoint& point)
{
    Q_UNUSED(point);
    QCommonMethod::openUrl(QStringLiteral("chatwithus"), QString());
}

void QUserHelp::showUserWidget(const QPoint& position)
{
    // The popup is made once and reused; the QPointer turns null when it is destroyed, and the
    // next call then builds and connects a new one.
    if (!m_userWidget) {
        m_userWidget = new QUserWidget(m_parent);
        connect(m_userWidget, SIGNAL(signal_logout()), this, SLOT(onUserLogout()));
    }
    m_userWidget->exec(position);
}

void QUserHelp::showRecommendWidget(QWidget* host)
{
    if (!m_recommendWidget) {
        m_recommendWidget = new QRecommendWidget(host);
    }
}

void QUserHelp::initTilte(QWidget* widget)
{
    // Each call builds a new title bar; the pointer keeps only the latest.
    m_titleWidget = new QTitleWidget(widget, m_parent, this);
}

void QUserHelp::onMessageReceived(int type, const QValue& value)
{
    Q_UNUSED(value);
    const bool loggedIn = QUser::Instance()->isLogin();
    // A repeated message changes nothing: type 1 resumes the session only while nobody is logged
    // in, type 2 logs out only while someone is.
    if (type == 1 && !loggedIn) {
        preLogin();
    } else if (type == 2 && loggedIn) {
        logout();
        emit signal_logout();
    }
}
