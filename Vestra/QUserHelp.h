#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"
#include "QTokenCache.h"
#include "QUserInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

// The account as the user sees it: silent device login at start, the login
// dialogs, resuming a session from the token cache, logging out, the stored
// account values and the avatar file. Lives on the main thread; the web API
// client's replies arrive queued at the reply slots, which it names by their
// signature text.
//
// CGlobal must be initialised before one is constructed: construction
// reports the day online and runs the ad attribution, both of which keep
// their marks in config.ini.
class QMenu;
class QRecommendWidget;
class QTitleWidget;
class QUserWidget;

class VESTRA_EXPORT QUserHelp : public QObject
{
    Q_OBJECT

public:
    // Dialogs open over parent; parentObject owns this object.
    explicit QUserHelp(QWidget* parent = nullptr, QObject* parentObject = nullptr);
    ~QUserHelp() override;

    // Sends the device login when nobody is logged in; does not wait. Always true.
    bool loginByDevice();
    // True when an account is logged in afterwards.
    bool login();
    bool loginByWechat(QWidget* parent);
    bool loginWechat();
    // Resumes the cached session and asks the server for the account; true
    // when a cached token was found. Asks for the product information either way.
    bool preLogin();
    // Resumes the cached session with the stored account values, without the
    // server; true when a cached token was found. Announces nothing.
    bool autoLogin();
    // Forgets the session, its cache file and the stored account values;
    // announces nothing (onUserLogout() does).
    void logout();

    void setParentWidget(QWidget* parent);
    // Makes login() try the WeChat login first.
    void enableOneClickLogin(bool enable);

    // The ad attribution: asks the server once whether this device came from
    // an ad click, then reports the conversion until the server took it.
    void baiduRecommend();

    // Milliseconds between a login and the product information request (500).
    void setFollowUpDelay(int milliseconds);

    // Asks the server for a newer version; the update dialog offers it. An
    // automatic check skips versions the user ignored and stays silent on
    // failure; a manual one shows every offer, or says the program is current.
    void checkUpdate(bool manual);
    // A new product menu (tutorial, about, update check), owned by the window.
    QMenu* initMenu();
    void showAboutDialog();
    // Opens the customer-service page; the point is not used.
    void showCustomerWidget(const QPoint& point);
    // The account popup with the middle of its top edge at the screen position.
    void showUserWidget(const QPoint& position);
    // Lays the recommendation strip into the host once; later calls do
    // nothing, whatever host they name.
    void showRecommendWidget(QWidget* host);
    // Builds the title bar inside the product's container widget.
    void initTilte(QWidget* widget);

signals:
    // The account picture, already cut round.
    void signal_avatar(QPixmap avatar);
    // An account is known (from the server or restored from the stored values).
    void signal_login(QString nickname);
    void signal_logout();

public slots:
    void onHttpLoginByDevice(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpGetUserInfo(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpGetProductInfo(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpGetAvatar(bool bSuccess, const QByteArray& bytes, const QString& msg);
    void onHttpBaiduOcpcRecord(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpBaiduPopularize(bool bSuccess, const QValue& val, const QString& msg);
    // The server rejected the token; the session has already ended.
    void onTokenInvalid();
    void onRefreshUser();
    // logout(), then signal_logout().
    void onUserLogout();
    void onHttpGetVersionInfo(bool bSuccess, const QValue& val, const QString& msg);
    // The account messages of the message bus: 1 logged in elsewhere, 2
    // logged out elsewhere.
    void onMessageReceived(int type, const QValue& value);

private:
    // The requests that follow every successful login step: the account now,
    // the product information after the follow-up delay.
    void requestAccount();
    void requestProductInfoLater();
    // The modal login dialogs; true when one logged an account in.
    bool runLoginDialog();
    bool runWechatDialog(QWidget* parent);

    void saveUserToken(const QUserInfo& info);
    void saveAvatar(const QUserInfo& info);
    void baiduPopularize();

    QPointer<QWidget> m_parent;
    bool m_oneClickLogin = false;
    int m_followUpDelay = 500;
    QTokenCache m_tokenCache;
    bool m_manualCheck = false;
    QPointer<QUserWidget> m_userWidget;
    QPointer<QRecommendWidget> m_recommendWidget;
    QPointer<QTitleWidget> m_titleWidget;
};
