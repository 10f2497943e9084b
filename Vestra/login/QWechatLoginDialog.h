#pragma once

#include "VestraExport.h"

#include "CWebViewLibrary.h"
#include "JsonUtil.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class QFrame;
class QLabel;
class QMovie;
class QPushButton;

// The WeChat open platform's QR-connect page, shown by the dialog itself.
// The account server hands out the page and a ticket; the dialog asks the
// server for the ticket's token on a timer (CLoginTiming) and at once when
// the page's title shows the server's callback. Accepted shortly after a
// token was handed to QUser::login. Sized by a scale of its own, taken from
// the screen's logical DPI.
class VESTRA_EXPORT QWechatLoginDialog : public QDialog
{
    Q_OBJECT

public:
    // The screen's logical DPI; 0 or less when there is no screen.
    using DpiSource = std::function<double()>;

    explicit QWechatLoginDialog(QWidget* parent = nullptr);
    ~QWechatLoginDialog() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The dialog's scale factor: 0 until the first dialog was made, then the
    // step of the first screen's DPI, kept when there is no screen.
    static float scale();
    // For tests; an empty source restores the first screen's.
    static void setDpiSource(DpiSource source);

    // For its hosts' tests.
    const QString& pageUrl() const { return m_url; }
    wkeWebView webView() const { return m_webView; }
    bool isCheckingLogin() const { return m_timer.isActive(); }
    int ticketId() const { return m_ewmId; }

public slots:
    void onHttpCheckLogin(bool bSuccess, const QValue& val, const QString& msg);
    void onHttpGetWechatUrl(bool bSuccess, const QValue& val, const QString& msg);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupForm();
    void checkLogin();
    void startChecks();
    static void onDocumentReady(wkeWebView webView, void* param);
    static void onTitleChanged(wkeWebView webView, void* param, wkeString title);

    QFrame* frameMain = nullptr;
    QFrame* frameTitle = nullptr;
    QLabel* label = nullptr;
    QPushButton* btnClose = nullptr;
    QFrame* frameBrowser = nullptr;

    QString m_url;
    wkeWebView m_webView = nullptr;
    QTimer m_timer;
    int m_ewmId = 0;
    QLabel* m_labelLoading = nullptr;
    QMovie* m_movie = nullptr;
};
