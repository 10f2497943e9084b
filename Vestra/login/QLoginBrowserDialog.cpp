/*
 * Shows QQ's OAuth2 login in a separate wke web window laid over frameBrowser. The constructor
 * asks QUser for the login site. The reply gives the ticket id and the authorize address, which is
 * loaded and from which the login_jump page is derived. Once the browser reaches that page, a
 * repeating timer asks the server every checkMs whether the ticket has a token. A token logs the
 * user in through QUser and accepts the dialog, and move and resize events keep the web window on
 * the frame.
 */
#include "QLoginBrowserDialog.h"

#include "CLoginPages.h"
#include "CLoginTiming.h"
#include "QMsgBox.h"
#include "QUIScale.h"
#include "QUser.h"
#include "logger.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

int scaled(int value)
{
    return QUIScale::scaled(value);
}

} // namespace

QLoginBrowserDialog::QLoginBrowserDialog(QWidget* parent) : QBaseDialog(parent)
{
    setupForm();
    initDialog(QStringLiteral(":/qss/browser.css"));
    connect(btnClose, &QPushButton::clicked, this, &QBaseDialog::onClose);
    // Whatever emits signal_login_success also accepts the dialog through onLoginSuccess.
    connect(this, &QLoginBrowserDialog::signal_login_success, this, &QLoginBrowserDialog::onLoginSuccess);

    // The answer comes back through the onHttpGetQQLoginSite slot, which loads the page.
    QUser::Instance()->httpGetQQLoginSite(this,
                                          SLOT(onHttpGetQQLoginSite(bool, const QValue&, const QString&)));

    // Created with the frame's current size, which is final because setupForm activated the
    // layout.
    m_webView = wkeCreateWebWindow(WKE_WINDOW_TYPE_TRANSPARENT, frameBrowser, 0, 0, frameBrowser->width(),
                                   frameBrowser->height());
    if (!m_webView) {
        QLOG_ERROR(L"QQ login: no web view: %s", CWebViewLibrary::lastError().toStdWString().c_str());
        return;
    }
    placeWebView();
    wkeShowWindow(m_webView, true);
    // The dialog is passed as the callback's parameter, and onWebUrlChanged casts it back.
    wkeOnURLChanged(m_webView, &QLoginBrowserDialog::onWebUrlChanged, this);
}

// The view goes before the request to end the engine's state, which the web
// view layer carries out once no view is left.
QLoginBrowserDialog::~QLoginBrowserDialog()
{
    wkeDestroyWebView(m_webView);
    wkeFinalize();
}

void QLoginBrowserDialog::setupForm()
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("QLoginBrowserDialog"));
    }
    setWindowTitle(QStringLiteral("QLoginBrowserDialog"));
    // Every size goes through QUIScale, so the fixed geometry below follows the display scale.
    resize(scaled(728), scaled(536));
    auto* dialogLayout = new QVBoxLayout(this);
    const int margin = scaled(4);
    dialogLayout->setContentsMargins(margin, margin, margin, margin);
    frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frameMain"));
    dialogLayout->addWidget(frameMain);

    auto* mainLayout = new QVBoxLayout(frameMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    frameTitle = new QFrame(frameMain);
    frameTitle->setObjectName(QStringLiteral("frameTitle"));
    frameTitle->setFixedHeight(scaled(48));
    btnClose = new QPushButton(frameTitle);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(scaled(678), scaled(6), scaled(34), scaled(34));
    btnClose->setCursor(Qt::PointingHandCursor);
    btnClose->setFocusPolicy(Qt::NoFocus);
    labelTitle = new QLabel(frameTitle);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setGeometry(scaled(19), scaled(13), scaled(61), scaled(20));
    labelTitle->setText(tr("QQ登陆"));
    mainLayout->addWidget(frameTitle);
    frameBrowser = new QFrame(frameMain);
    frameBrowser->setObjectName(QStringLiteral("frameBrowser"));
    frameBrowser->setCursor(Qt::PointingHandCursor);
    mainLayout->addWidget(frameBrowser, 1);
    // The page window needs the frame's final size before the dialog shows.
    dialogLayout->activate();
}

void QLoginBrowserDialog::onHttpGetQQLoginSite(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(msg, 1);
        return;
    }
    // Kept as the ticket that the later login checks ask about.
    m_ewmId = jsonx::asInt(jsonx::member(val, QStringLiteral("ewm_id")));
    const QString url = jsonx::asQString(jsonx::member(val, QStringLiteral("url")));
    // An empty result leaves m_loginJump invalid, so urlChanged never starts the check.
    m_loginJump = CLoginPages::qqLoginJump(url);
    if (m_loginJump.isEmpty()) {
        // The host only: the rest of the address carries the ticket.
        QLOG_ERROR(L"QQ login: the page of %s is no QQ OAuth2 authorize page; the login cannot complete",
                   QUrl(url).host().toStdWString().c_str());
    }
    // The page is loaded either way.
    wkeLoadURLW(m_webView, url.toStdWString().c_str());
}

void QLoginBrowserDialog::onWebUrlChanged(wkeWebView, void* param, wkeString url)
{
    if (param) {
        // The web engine calls this with the wide string of the new address.
        static_cast<QLoginBrowserDialog*>(param)->urlChanged(QString::fromWCharArray(wkeGetStringW(url)));
    }
}

void QLoginBrowserDialog::onUrlChanged(QString url)
{
    urlChanged(url);
}

void QLoginBrowserDialog::urlChanged(const QString& url)
{
    // Only the login_jump page counts; the authorize page and any pages in between are ignored,
    // whatever their query.
    if (!CLoginPages::isPage(url, m_loginJump)) {
        return;
    }
    // The page may come to "login_jump" more than once; one check timer is
    // enough, and an earlier one left running would never be stopped.
    if (m_timerId != -1) {
        killTimer(m_timerId);
    }
    // The timer repeats, so the server is asked every checkMs until a token comes.
    m_timerId = startTimer(CLoginTiming::pauses().checkMs, Qt::CoarseTimer);
}

void QLoginBrowserDialog::timerEvent(QTimerEvent* event)
{
    // An m_timerId of -1 never matches a live timer, so a check goes out only while one is
    // running.
    if (event->timerId() == m_timerId && m_timerId != -1) {
        QUser::Instance()->httpCheckLogin(QString::number(m_ewmId), this,
                                          SLOT(onHttpCheckLogin(bool, const QValue&, const QString&)));
    }
}

void QLoginBrowserDialog::onHttpCheckLogin(bool bSuccess, const QValue& val, const QString&)
{
    // A failed answer or an empty token changes nothing, and the timer asks again.
    if (!bSuccess) {
        return;
    }
    const QString token = jsonx::asQString(jsonx::member(val, QStringLiteral("token")));
    if (token.isEmpty()) {
        return;
    }
    // The timer stops before the login, so no further check goes out for a ticket that is already
    // used.
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
    QUser::Instance()->login(token);
    onOK();
}

void QLoginBrowserDialog::onLoginSuccess(QString)
{
    onOK();
}

void QLoginBrowserDialog::placeWebView()
{
    if (!m_webView) {
        return;
    }
    // The web window is not part of the Qt layout, so it is resized by hand and moved to the
    // frame's position on screen.
    wkeResize(m_webView, frameBrowser->width(), frameBrowser->height());
    const QPoint topLeft = frameBrowser->mapToGlobal(QPoint(0, 0));
    wkeMoveWindow(m_webView, topLeft.x(), topLeft.y(), frameBrowser->width(), frameBrowser->height());
}

void QLoginBrowserDialog::moveEvent(QMoveEvent* event)
{
    QBaseDialog::moveEvent(event);
    placeWebView();
}

void QLoginBrowserDialog::resizeEvent(QResizeEvent* event)
{
    QBaseDialog::resizeEvent(event);
    placeWebView();
}

void QLoginBrowserDialog::onWindowDeactivate() {}

void QLoginBrowserDialog::onKeyEnter() {}
