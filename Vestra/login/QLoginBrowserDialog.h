#pragma once

#include "VestraExport.h"

#include "CWebViewLibrary.h"
#include "JsonUtil.h"
#include "QBaseDialog.h"

#include <QString>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

// QQ's OAuth2 login page in a web window over the dialog's frame. The account
// server hands out the page and a ticket; once the page, after the user's QQ
// login, reaches the "login_jump" address of that page's service
// (CLoginPages::qqLoginJump), the server is asked for the ticket's token on a
// timer (CLoginTiming). Accepted once a token was handed to QUser::login.
class VESTRA_EXPORT QLoginBrowserDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit QLoginBrowserDialog(QWidget* parent = nullptr);
    ~QLoginBrowserDialog() override;

    // For its hosts' tests.
    int checkTimerId() const { return m_timerId; }
    int ticketId() const { return m_ewmId; }
    wkeWebView webView() const { return m_webView; }

signals:
    void signal_login_success(QString url);

public slots:
    // Applies the "login_jump" rule to an address; the page's own reports go
    // through the web view's callback.
    void onUrlChanged(QString url);
    void onLoginSuccess(QString url);
    void onHttpGetQQLoginSite(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpCheckLogin(bool bSuccess, const QValue& val, const QString& msg);

protected:
    void timerEvent(QTimerEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Deliberately empty: the QQ dialog stays open when it loses activation.
    void onWindowDeactivate() override;
    // Deliberately empty: the dialog is accepted only with a token, and an
    // Enter that the page leaves unused must not pass for a login.
    void onKeyEnter() override;

private:
    void setupForm();
    void placeWebView();
    void urlChanged(const QString& url);
    static void onWebUrlChanged(wkeWebView webView, void* param, wkeString url);

    QFrame* frameMain = nullptr;
    QFrame* frameTitle = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* labelTitle = nullptr;
    QFrame* frameBrowser = nullptr;

    wkeWebView m_webView = nullptr;
    // Empty until the server named a QQ authorize page.
    QUrl m_loginJump;
    int m_ewmId = 0;
    int m_timerId = -1;
};
