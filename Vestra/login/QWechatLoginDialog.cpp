/*
 * Shows a frameless dialog that loads the WeChat QR page in a wke web view and polls the account
 * server until the page's ticket yields a login token. The constructor builds the form, starts a
 * loading animation and asks QUser for the page address. onHttpGetWechatUrl keeps the ticket,
 * creates a hidden web view and starts the check timer, and onDocumentReady swaps the animation
 * for the page. The timer and a title containing the callback path both call checkLogin, whose
 * reply either keeps polling or logs in and accepts the dialog. The scale and DPI source are
 * file-level, so every dialog shares them.
 */
#include "QWechatLoginDialog.h"

#include "CLoginTiming.h"
#include "QGlobalUser.h"
#include "QMsgBox.h"
#include "QUIScale.h"
#include "QUser.h"
#include "logger.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Shared by every dialog and read by byDialogScale; each constructor that measures a DPI above 0
// overwrites it, otherwise the previous value stays.
float s_scale = 0.0f;
// Empty until setDpiSource sets it; while empty, screenDpi asks the first screen.
QWechatLoginDialog::DpiSource s_dpiSource;

// Every case-sensitive occurrence of this text is cut from the page address the server returns.
const char kSelfRedirect[] = "&self_redirect=true#wechat_redirect";
// A page title containing this text triggers a token check at once instead of on the next tick.
const char kCallbackPath[] = "/api/open-callback?";

double screenDpi()
{
    if (s_dpiSource) {
        return s_dpiSource();
    }
    // value(0) yields a null pointer when there is no screen, so the result is 0.0 and the
    // constructor keeps the old scale.
    const QScreen* screen = QGuiApplication::screens().value(0);
    return screen ? screen->logicalDotsPerInch() : 0.0;
}

// The application-wide scale, used for the form's fixed sizes; the dialog's own outer size and the
// web view use byDialogScale instead.
int scaled(int value)
{
    return QUIScale::scaled(value);
}

// A length of the page times the dialog's own scale, cut to an integer.
int byDialogScale(int value)
{
    // With s_scale 1.25, 300 gives 375 and 301 gives 376 (376.25 truncated).
    return static_cast<int>(static_cast<float>(value) * s_scale);
}

} // namespace

// setupForm must run first, since frameTitle, btnClose and frameBrowser are created there and used
// just below.
QWechatLoginDialog::QWechatLoginDialog(QWidget* parent) : QDialog(parent)
{
    setupForm();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    frameTitle->installEventFilter(this);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_timer, &QTimer::timeout, this, &QWechatLoginDialog::checkLogin);

    // The layout holds only the loading label; the web view is attached to frameBrowser later
    // through wkeSetHandle.
    auto* browserLayout = new QVBoxLayout(frameBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    m_movie = new QMovie(QStringLiteral(":/Images/loading2.gif"));
    m_labelLoading = new QLabel(frameBrowser);
    m_labelLoading->setObjectName(QStringLiteral("labelLoading"));
    m_labelLoading->setAlignment(Qt::AlignCenter);
    m_labelLoading->resize(frameBrowser->size());
    m_labelLoading->setMovie(m_movie);
    browserLayout->addWidget(m_labelLoading);
    m_labelLoading->show();
    m_movie->start();

    // Asynchronous; the reply reaches onHttpGetWechatUrl, which creates the web view and starts
    // polling.
    QUser::Instance()->httpGetWechatUrl(this, SLOT(onHttpGetWechatUrl(bool, const QValue&, const QString&)));

    const double dpi = screenDpi();
    if (dpi > 0) {
        s_scale = QUIScale::scaleForDpi(dpi);
    }
    // Replaces the size setupForm set, which re-enters resizeEvent to fit the loading label to the
    // browser frame.
    resize(byDialogScale(300), byDialogScale(392));
}

QWechatLoginDialog::~QWechatLoginDialog()
{
    // The movie was created without a parent, so nothing else deletes it.
    delete m_movie;
    delete m_labelLoading;
    wkeDestroyWebView(m_webView);
}

// Builds a bordered main frame holding a title bar (label, stretch, close button) above a browser
// frame that takes the remaining height.
void QWechatLoginDialog::setupForm()
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("QWechatLoginDialogClass"));
    }
    setWindowTitle(QStringLiteral("QWechatLoginDialog"));
    resize(scaled(300), scaled(392));
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frameMain"));
    frameMain->setStyleSheet(
        QStringLiteral("QFrame#frameMain{\n\tborder-style: solid;\n\tborder-width: 1px 1px 1px "
                       "1px;\n\tborder-color: #CCCCCC;\n\tborder-radius: "
                       "0px;\n\tbackground:#FFFFFF;\n}"));
    dialogLayout->addWidget(frameMain);

    auto* mainLayout = new QVBoxLayout(frameMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    frameTitle = new QFrame(frameMain);
    frameTitle->setObjectName(QStringLiteral("frameTitle"));
    frameTitle->setFixedHeight(scaled(32));
    frameTitle->setStyleSheet(
        QStringLiteral("QFrame#frameTitle{\n\tborder-style: solid;\n\tborder-width: 0px 0px "
                       "1px 0px;\n\tborder-color: #CCCCCC;\n\tborder-radius: "
                       "0px;\n\tbackground:#FFFFFF;\n}"));
    auto* titleLayout = new QHBoxLayout(frameTitle);
    titleLayout->setContentsMargins(scaled(10), 0, scaled(8), 0);
    label = new QLabel(frameTitle);
    label->setObjectName(QStringLiteral("label"));
    label->setStyleSheet(QStringLiteral("font-family: Microsoft YaHei;"));
    label->setText(tr("微信登录"));
    btnClose = new QPushButton(frameTitle);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(scaled(18), scaled(18));
    btnClose->setCursor(Qt::PointingHandCursor);
    btnClose->setFocusPolicy(Qt::NoFocus);
    btnClose->setStyleSheet(QStringLiteral("QPushButton#btnClose{\n    border-image: "
                                           "url(:/Images/10008.png);\n}\n\nQPushButton#btnClose:hover{\n    "
                                           "border-image: url(:/Images/10009.png);\n}"));
    titleLayout->addWidget(label);
    titleLayout->addStretch();
    titleLayout->addWidget(btnClose);
    mainLayout->addWidget(frameTitle);
    frameBrowser = new QFrame(frameMain);
    frameBrowser->setObjectName(QStringLiteral("frameBrowser"));
    // Stretch factor 1 lets the browser frame take all height under the fixed 32-unit title bar.
    mainLayout->addWidget(frameBrowser, 1);
}

bool QWechatLoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left press on the title bar starts a move; the event is still passed on, so nothing
    // is swallowed.
    if (watched == frameTitle && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The window system moves the frameless window, as a caption drag would.
        if (QWindow* window = windowHandle()) {
            // windowHandle() is null until the window is created, in which case the press is
            // ignored.
            window->startSystemMove();
        }
    }
    return QDialog::eventFilter(watched, event);
}

float QWechatLoginDialog::scale()
{
    return s_scale;
}

void QWechatLoginDialog::setDpiSource(DpiSource source)
{
    s_dpiSource = std::move(source);
}

// On failure the error box is shown and no timer starts, so no polling happens and the loading
// animation keeps running.
void QWechatLoginDialog::onHttpGetWechatUrl(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    // The ticket id that checkLogin sends as a decimal string.
    m_ewmId = jsonx::asInt(jsonx::member(val, QStringLiteral("ewm_id")));
    m_url = jsonx::asQString(jsonx::member(val, QStringLiteral("url")));
    m_url.remove(QString::fromLatin1(kSelfRedirect), Qt::CaseSensitive);

    // Brings the animation back in case this reply arrives again after a page was already shown.
    m_labelLoading->resize(frameBrowser->size());
    m_labelLoading->show();
    m_movie->start();

    // A page asked for again replaces the one shown.
    wkeDestroyWebView(m_webView);
    // A null view is logged below, but polling still starts, so a token can be found without the
    // page.
    m_webView = wkeCreateWebView();
    if (m_webView) {
        wkeSetHandle(m_webView, frameBrowser);
        // Initial size only; the next resizeEvent fits the view to the browser frame.
        wkeResize(m_webView, byDialogScale(300), byDialogScale(330));
        wkeSetTransparent(m_webView, true);
        wkeOnTitleChanged(m_webView, &QWechatLoginDialog::onTitleChanged, this);
        // Kept hidden until onDocumentReady, so the loading animation is what shows while the page
        // loads.
        wkeShowWindow(m_webView, false);
        wkeLoadURLW(m_webView, m_url.toStdWString().c_str());
        wkeOnDocumentReady(m_webView, &QWechatLoginDialog::onDocumentReady, this);
    } else {
        QLOG_ERROR(L"WeChat login: no web view: %s", CWebViewLibrary::lastError().toStdWString().c_str());
    }
    startChecks();
}

// Static wke callback; param is the dialog pointer registered in onHttpGetWechatUrl.
void QWechatLoginDialog::onDocumentReady(wkeWebView webView, void* param)
{
    if (!param) {
        return;
    }
    auto* self = static_cast<QWechatLoginDialog*>(param);
    self->m_movie->stop();
    self->m_labelLoading->hide();
    wkeShowWindow(webView, true);
}

// Static wke callback; the title is converted from the view's wide string before the callback path
// is searched.
void QWechatLoginDialog::onTitleChanged(wkeWebView, void* param, wkeString title)
{
    if (param &&
        QString::fromWCharArray(wkeGetStringW(title)).indexOf(QString::fromLatin1(kCallbackPath)) > 0) {
        static_cast<QWechatLoginDialog*>(param)->checkLogin();
    }
}

void QWechatLoginDialog::checkLogin()
{
    QUser::Instance()->httpCheckLogin(QString::number(m_ewmId), this,
                                      SLOT(onHttpCheckLogin(bool, const QValue&, const QString&)));
}

// The timer repeats, so it only needs starting once; a call while it is active keeps the current
// period instead of restarting it.
void QWechatLoginDialog::startChecks()
{
    if (!m_timer.isActive()) {
        m_timer.start(CLoginTiming::pauses().checkMs);
    }
}

// A failed request or an empty token just keeps polling; a token stops the timer, logs the user
// in, records login_method 1 and accepts after acceptDelayMs.
void QWechatLoginDialog::onHttpCheckLogin(bool bSuccess, const QValue& val, const QString&)
{
    const QString token =
        bSuccess ? jsonx::asQString(jsonx::member(val, QStringLiteral("token"))) : QString();
    if (token.isEmpty()) {
        startChecks();
        return;
    }
    m_timer.stop();
    QUser::Instance()->login(token);
    QGlobalUser::setValue(QStringLiteral("user"), QStringLiteral("login_method"), 1);
    QTimer::singleShot(CLoginTiming::pauses().acceptDelayMs, this, &QDialog::accept);
}

void QWechatLoginDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // setupForm's resize reaches here before the constructor has created the loading label, hence
    // the guard.
    if (!m_labelLoading) {
        return;
    }
    m_labelLoading->resize(frameBrowser->size());
    if (m_webView) {
        // The view then follows the browser frame's size rather than the fixed size it was created
        // with.
        wkeResize(m_webView, frameBrowser->width(), frameBrowser->height());
    }
}
