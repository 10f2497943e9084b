#pragma once

#include "VestraExport.h"

#include "HttpReply.h"
#include "JsonUtil.h"
#include "QBaseDialog.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QStackedWidget;
class QWebBrowser;

// The modal login dialog: a WeChat QR code (page 0), a phone number with an
// SMS code (page 1) or QQ (page 2, through QLoginBrowserDialog). Accepted only
// after a token was handed to QUser::login; the method that succeeded is kept
// as "user/login_method" and opens the next time.
//
// The QR code comes from the account server ("package/scan_method" 0) or from
// the WeChat open platform's page, loaded into an invisible web view whose
// scan completes through it (any other value). Either way the server is asked
// for the ticket's token on a timer; a code counts as expired 60 seconds
// after it was requested. The pauses and the clock are CLoginTiming's.
class VESTRA_EXPORT QLoginDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit QLoginDialog(QWidget* parent = nullptr);
    ~QLoginDialog() override;

    // Kept for callers of the exported interface; the code is refreshed
    // through the refresh button.
    void refreshWechatQrcode();

    // What the dialog is doing, for its hosts' tests. A timer id is -1 while
    // that timer does not run.
    int loginMethod() const { return m_loginMethod; }
    int ticketId() const { return m_ewmId; }
    int checkTimerId() const { return m_checkTimerId; }
    int scanTimerId() const { return m_scanTimerId; }
    int codeTimerId() const { return m_codeTimerId; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void signal_login_success(QString url);

public slots:
    void onBtnLoginByQQ();
    void onBtnLoginByWechat();
    void onBtnLoginByPhone();
    void onBtnLogin();
    void onBtnPhoneCode();
    void onWechatReady();
    // Nothing connects it; the invisible page's address is read when needed.
    void onUrlChanged(QString url);
    void onQrcodeImageData(bool ok, const QByteArray& bytes, const QString& msg);
    void onLoginSuccess(QString url);
    void onBtnRefresh();
    void onHttpGetWechatQrcode(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpGetWechatUrl(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpCheckLogin(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpPhoneCode(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpLoginByPhone(bool bSuccess, const QValue& val, const QString& msg);

protected:
    void timerEvent(QTimerEvent* event) override;
    // Deliberately empty: the form's layouts place everything.
    void resizeEvent(QResizeEvent* event) override;
    void onKeyEnter() override;
    void onWindowDeactivate() override;

private:
    void setupForm();
    void retranslateForm();
    void requestQrcode();
    void httpGetQrcode(const QString& url);
    void onQrcodeReply(const ReplyPtr& reply);
    void showQrcode(const QByteArray& bytes);
    void updateGUI(int method);
    void stopTimer(int& id);
    void loggedIn(const QString& token, int method);

    // The form.
    QFrame* frameMain = nullptr;
    QLabel* labelImage = nullptr;
    QLabel* labelTitle = nullptr;
    QPushButton* btnLoginClose = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* pageQrcode = nullptr;
    QWidget* pagePhone = nullptr;
    QWidget* page = nullptr;
    QLabel* labelScanTip = nullptr;
    QFrame* frameImage = nullptr;
    QLabel* labelQrcode = nullptr;
    QFrame* frameRefresh = nullptr;
    QLabel* labelTextCode = nullptr;
    QPushButton* btnRefresh = nullptr;
    QLineEdit* lineEditPhone = nullptr;
    QFrame* frameCode = nullptr;
    QLineEdit* lineEditCode = nullptr;
    QPushButton* btnPhoneCode = nullptr;
    QPushButton* btnLoginPhone = nullptr;
    QPushButton* btnLoginByQQ1 = nullptr;
    QFrame* line_1 = nullptr;
    QFrame* line_2 = nullptr;
    QLabel* labelOtherLogin = nullptr;
    QPushButton* btnLoginByQQ = nullptr;
    QPushButton* btnLoginByPhone = nullptr;
    QPushButton* btnLoginByWechat = nullptr;
    QHBoxLayout* bottomRow = nullptr;

    int m_loginMethod = 0;
    int m_codeTimerId = -1;
    int m_codeSeconds = 60;
    std::unique_ptr<QWebBrowser> m_browser;
    int m_ewmId = 0;
    int m_checkTimerId = -1;
    int m_scanTimerId = -1;
    unsigned int m_qrcodeTime = 0;
    QMovie* m_movie = nullptr;
    QLabel* m_labelTip = nullptr;
    int m_scanMethod = 0;
};
