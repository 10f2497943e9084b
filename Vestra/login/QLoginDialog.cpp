/*
 * Runs the login dialog's three ways in: a WeChat QR code, a phone number with an SMS code, and QQ
 * through a nested modal QLoginBrowserDialog. The constructor builds the form, opens the page of
 * the stored login method and asks the account server for a code at once. The code's picture is
 * fetched either from an address the server names, or from the WeChat page loaded into m_browser
 * once that page reports it is ready. Each new code restarts a check timer that polls the server
 * with the ticket id until a token arrives or the code expires, and a scan timer that reads the
 * hidden page's scan state. The WeChat and phone paths end in loggedIn, which stops the polling,
 * hands the token to QUser and records the method before the dialog is accepted.
 */
#include "QLoginDialog.h"

#include "CGlobal.h"
#include "CLoginPages.h"
#include "CLoginTiming.h"
#include "CSetting.h"
#include "HRequest.h"
#include "HttpManager.h"
#include "HttpRequest.h"
#include "QCommonMethod.h"
#include "QCustomUI.h"
#include "QGlobalUser.h"
#include "QLoginBrowserDialog.h"
#include "QMsgBox.h"
#include "QUIScale.h"
#include "QUser.h"
#include "QWebBrowser.h"
#include "logger.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// True while the QQ dialog runs over a login dialog: losing the activation to
// it must not close the login dialog.
bool s_qqDialogOpen = false;

// Run in the hidden WeChat page: the pattern matches the characters after the last '=' in
// fordevtool's text, which onWechatReady uses as the code's uuid.
const char kUuidScript[] = "var reg = new RegExp(\"[^=]+$\",\"g\"); return fordevtool.match(reg);";
// Read by the scan timer: the display style of the page's "wx_after_scan" element, compared with
// "none" in timerEvent.
const char kScanStateScript[] = "return document.getElementById(\"wx_after_scan\").style.display;";
// A code counts as expired this many seconds after it was requested.
constexpr qint64 kQrcodeLifetime = 60;

// Every pixel size in the form goes through here, so the layout follows the UI scale factor.
int scaled(int value)
{
    return QUIScale::scaled(value);
}

// A width of 0 or less leaves the size free for layouts and stylesheets, and the height is then
// ignored; object names let the stylesheet find the buttons.
QPushButton* makeButton(QWidget* parent, const char* name, int width, int height)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    if (width > 0) {
        button->setFixedSize(scaled(width), scaled(height));
    }
    return button;
}

QFrame* makeLine(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The order matters: setupForm creates every widget used below, and m_labelTip must exist before
// updateGUI shows or hides it.
QLoginDialog::QLoginDialog(QWidget* parent) : QBaseDialog(parent)
{
    setupForm();
    initDialog(QStringLiteral(":/qss/loginEx.css"));
    labelTitle->setText(QUser::Instance()->getProduct().getName());
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    connect(btnPhoneCode, &QPushButton::clicked, this, &QLoginDialog::onBtnPhoneCode);
    connect(btnLoginClose, &QPushButton::clicked, this, &QBaseDialog::onClose);
    connect(btnLoginByPhone, &QPushButton::clicked, this, &QLoginDialog::onBtnLoginByPhone);
    connect(btnLoginByQQ, &QPushButton::clicked, this, &QLoginDialog::onBtnLoginByQQ);
    connect(btnLoginByQQ1, &QPushButton::clicked, this, &QLoginDialog::onBtnLoginByQQ);
    connect(btnLoginByWechat, &QPushButton::clicked, this, &QLoginDialog::onBtnLoginByWechat);
    connect(btnLoginPhone, &QPushButton::clicked, this, &QLoginDialog::onBtnLogin);
    connect(btnRefresh, &QPushButton::clicked, this, &QLoginDialog::onBtnRefresh);
    connect(this, &QLoginDialog::signal_login_success, this, &QLoginDialog::onLoginSuccess);

    // Read before requestQrcode, which picks the server endpoint by it: 0 means a picture address,
    // anything else a WeChat page.
    m_scanMethod = CSetting::getInt(QStringLiteral("package"), QStringLiteral("scan_method"), 0);

    const QPixmap image(QCustomUI::getAboutImage());
    if (!image.isNull()) {
        labelImage->setPixmap(
            image.scaled(labelImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    frameRefresh->hide();
    // Clicks on the whole "expired" overlay, not only its button, go through eventFilter to a
    // refresh.
    frameRefresh->installEventFilter(this);
    m_labelTip = new QLabel(frameMain);
    m_labelTip->setObjectName(QStringLiteral("labelTip"));
    m_labelTip->setGeometry(scaled(95), scaled(304), scaled(158), scaled(37));
    m_labelTip->setStyleSheet(QFile::exists(QStringLiteral(":/login/10007.png"))
                                  ? QStringLiteral("border-image:url(:/login/10007.png)")
                                  : QStringLiteral("border-image:url(:/Images/10007.png)"));
    m_labelTip->hide();

    // The stored method picks the opening page; 1 (WeChat) if nothing was stored.
    updateGUI(QGlobalUser::getInt(QStringLiteral("user"), QStringLiteral("login_method"), 1));

    m_movie = new QMovie(QStringLiteral(":/Images/qrcode.loading.gif"), QByteArray(), this);
    // The loading animation fills the code's label until showQrcode replaces it with the picture.
    m_movie->setScaledSize(labelQrcode->size());
    labelQrcode->setMovie(m_movie);
    m_movie->start();

    // Created before requestQrcode, because the scan_method path loads the server's page into it.
    m_browser = std::make_unique<QWebBrowser>();
    connect(m_browser.get(), &QWebBrowser::signal_ready, this, &QLoginDialog::onWechatReady);

    requestQrcode();
    bottomRow->setSpacing(scaled(30));
}

QLoginDialog::~QLoginDialog() = default;

void QLoginDialog::setupForm()
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("QLoginDialogEx"));
    }
    // Everything is placed by layouts inside frameMain except the tip label and the refresh
    // overlay, which use fixed geometry.
    resize(scaled(356), scaled(448));

    auto* dialogLayout = new QVBoxLayout(this);
    const int margin = scaled(4);
    dialogLayout->setContentsMargins(margin, margin, margin, margin);
    dialogLayout->setSpacing(0);
    frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frameMain"));
    dialogLayout->addWidget(frameMain);

    auto* mainLayout = new QVBoxLayout(frameMain);
    mainLayout->setContentsMargins(0, 0, 0, scaled(20));
    mainLayout->setSpacing(0);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(scaled(12), scaled(10), scaled(10), 0);
    titleRow->setSpacing(scaled(6));
    labelImage = new QLabel(frameMain);
    labelImage->setObjectName(QStringLiteral("labelImage"));
    labelImage->setFixedSize(scaled(20), scaled(20));
    labelTitle = new QLabel(frameMain);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    btnLoginClose = makeButton(frameMain, "btnLoginClose", 18, 18);
    titleRow->addWidget(labelImage);
    titleRow->addWidget(labelTitle);
    titleRow->addStretch();
    titleRow->addWidget(btnLoginClose);
    mainLayout->addLayout(titleRow);

    stackedWidget = new QStackedWidget(frameMain);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    mainLayout->addWidget(stackedWidget, 1);

    // Page 0: the QR code.
    pageQrcode = new QWidget();
    pageQrcode->setObjectName(QStringLiteral("pageQrcode"));
    auto* qrLayout = new QVBoxLayout(pageQrcode);
    qrLayout->setContentsMargins(0, scaled(20), 0, 0);
    qrLayout->setSpacing(scaled(16));
    labelScanTip = new QLabel(pageQrcode);
    labelScanTip->setObjectName(QStringLiteral("labelScanTip"));
    labelScanTip->setAlignment(Qt::AlignCenter);
    labelScanTip->setStyleSheet(QUIScale::scale(QStringLiteral(
        "font-family: Microsoft YaHei;\nfont-size: 20px;\nfont-weight: bold;\ncolor: #454A4D;")));
    qrLayout->addWidget(labelScanTip);
    frameImage = new QFrame(pageQrcode);
    frameImage->setObjectName(QStringLiteral("frameImage"));
    frameImage->setFixedSize(scaled(188), scaled(188));
    labelQrcode = new QLabel(frameImage);
    labelQrcode->setObjectName(QStringLiteral("labelQrcode"));
    labelQrcode->setGeometry(0, 0, scaled(188), scaled(188));
    labelQrcode->setAlignment(Qt::AlignCenter);
    // Created after labelQrcode in the same frame and at a fixed offset, so it lies over the code
    // once shown; it starts hidden.
    frameRefresh = new QFrame(frameImage);
    frameRefresh->setObjectName(QStringLiteral("frameRefresh"));
    frameRefresh->setGeometry(scaled(15), scaled(15), scaled(158), scaled(158));
    frameRefresh->setCursor(Qt::PointingHandCursor);
    auto* refreshLayout = new QVBoxLayout(frameRefresh);
    refreshLayout->setContentsMargins(0, scaled(40), 0, scaled(40));
    labelTextCode = new QLabel(frameRefresh);
    labelTextCode->setObjectName(QStringLiteral("labelTextCode"));
    labelTextCode->setAlignment(Qt::AlignCenter);
    labelTextCode->setCursor(Qt::PointingHandCursor);
    btnRefresh = makeButton(frameRefresh, "btnRefresh", 0, 0);
    refreshLayout->addWidget(labelTextCode);
    refreshLayout->addWidget(btnRefresh);
    qrLayout->addWidget(frameImage, 0, Qt::AlignHCenter);
    qrLayout->addStretch();
    stackedWidget->addWidget(pageQrcode);

    // Page 1: phone number and SMS code.
    pagePhone = new QWidget();
    pagePhone->setObjectName(QStringLiteral("pagePhone"));
    auto* phoneLayout = new QVBoxLayout(pagePhone);
    phoneLayout->setContentsMargins(0, scaled(40), 0, 0);
    phoneLayout->setSpacing(scaled(20));
    lineEditPhone = new QLineEdit(pagePhone);
    lineEditPhone->setObjectName(QStringLiteral("lineEditPhone"));
    lineEditPhone->setFixedHeight(scaled(44));
    lineEditPhone->setMaximumWidth(scaled(282));
    lineEditPhone->setMinimumWidth(scaled(282));
    phoneLayout->addWidget(lineEditPhone, 0, Qt::AlignHCenter);
    frameCode = new QFrame(pagePhone);
    frameCode->setObjectName(QStringLiteral("frameCode"));
    frameCode->setFixedSize(scaled(282), scaled(44));
    auto* codeLayout = new QHBoxLayout(frameCode);
    codeLayout->setContentsMargins(scaled(2), scaled(2), scaled(8), scaled(2));
    lineEditCode = new QLineEdit(frameCode);
    lineEditCode->setObjectName(QStringLiteral("lineEditCode"));
    lineEditCode->setMinimumHeight(scaled(32));
    btnPhoneCode = makeButton(frameCode, "btnPhoneCode", 0, 0);
    btnPhoneCode->setFixedWidth(scaled(90));
    btnPhoneCode->setMinimumHeight(scaled(28));
    codeLayout->addWidget(lineEditCode);
    codeLayout->addWidget(btnPhoneCode);
    phoneLayout->addWidget(frameCode, 0, Qt::AlignHCenter);
    btnLoginPhone = makeButton(pagePhone, "btnLoginPhone", 282, 44);
    phoneLayout->addWidget(btnLoginPhone, 0, Qt::AlignHCenter);
    phoneLayout->addStretch();
    stackedWidget->addWidget(pagePhone);

    // Page 2: QQ.
    page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    auto* qqLayout = new QVBoxLayout(page);
    qqLayout->setContentsMargins(0, scaled(40), 0, 0);
    btnLoginByQQ1 = makeButton(page, "btnLoginByQQ1", 160, 160);
    qqLayout->addWidget(btnLoginByQQ1, 0, Qt::AlignHCenter);
    qqLayout->addStretch();
    stackedWidget->addWidget(page);

    auto* otherRow = new QHBoxLayout();
    otherRow->setContentsMargins(scaled(45), scaled(10), scaled(45), scaled(10));
    otherRow->setSpacing(scaled(10));
    line_2 = makeLine(frameMain, "line_2");
    labelOtherLogin = new QLabel(frameMain);
    labelOtherLogin->setObjectName(QStringLiteral("labelOtherLogin"));
    labelOtherLogin->setMinimumHeight(scaled(16));
    labelOtherLogin->setAlignment(Qt::AlignCenter);
    line_1 = makeLine(frameMain, "line_1");
    otherRow->addWidget(line_2, 1);
    otherRow->addWidget(labelOtherLogin);
    otherRow->addWidget(line_1, 1);
    mainLayout->addLayout(otherRow);

    bottomRow = new QHBoxLayout();
    bottomRow->setContentsMargins(0, 0, 0, 0);
    btnLoginByQQ = makeButton(frameMain, "btnLoginByQQ", 100, 32);
    btnLoginByPhone = makeButton(frameMain, "btnLoginByPhone", 100, 32);
    btnLoginByWechat = makeButton(frameMain, "btnLoginByWechat", 100, 32);
    // A stretch on both sides centres whichever of the three buttons updateGUI leaves visible.
    bottomRow->addStretch();
    bottomRow->addWidget(btnLoginByQQ);
    bottomRow->addWidget(btnLoginByPhone);
    bottomRow->addWidget(btnLoginByWechat);
    bottomRow->addStretch();
    mainLayout->addLayout(bottomRow);

    // Only a starting value; the constructor's updateGUI call picks the real page.
    stackedWidget->setCurrentIndex(0);
    retranslateForm();
}

void QLoginDialog::retranslateForm()
{
    setWindowTitle(QStringLiteral("QLoginWidget"));
    // updateGUI later overwrites labelOtherLogin's text for the method it opens.
    labelScanTip->setText(tr("微信扫码登录"));
    labelTextCode->setText(tr("二维码已失效"));
    btnRefresh->setText(tr("点击这里刷新"));
    lineEditPhone->setPlaceholderText(tr("请输入手机号"));
    lineEditCode->setPlaceholderText(tr("请输入验证码"));
    btnPhoneCode->setText(tr("获取验证码"));
    btnLoginPhone->setText(tr("登录"));
    labelOtherLogin->setText(tr("其他方式登录"));
}

void QLoginDialog::refreshWechatQrcode() {}

bool QLoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A left press on the overlay is consumed here so it does not reach the frame as well.
    if (watched == frameRefresh && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        onBtnRefresh();
        return true;
    }
    if (watched == this && event->type() == QEvent::WindowDeactivate) {
        onWindowDeactivate();
    }
    return QBaseDialog::eventFilter(watched, event);
}

void QLoginDialog::resizeEvent(QResizeEvent*) {}

void QLoginDialog::onKeyEnter()
{
    // Enter submits only on the phone page (index 1); on the QR and QQ pages it does nothing.
    if (stackedWidget->currentIndex() == 1) {
        onBtnLogin();
    }
}

void QLoginDialog::onWindowDeactivate()
{
    if (!CGlobal::isCloseWhenDeactivate() || s_qqDialogOpen) {
        return;
    }
    // The dialog's own message boxes take the activation too; the user has
    // not left the dialog for them.
    for (const QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget()) {
        if (active == this) {
            return;
        }
    }
    // Hidden at once, then closed after the configured pause.
    hide();
    QTimer::singleShot(CLoginTiming::pauses().closeAfterDeactivateMs, this, &QBaseDialog::onClose);
}

// The method numbers are not page indices: 1 opens page 0 (WeChat), 2 page 2 (QQ) and 3 page 1
// (phone). Each case hides the button for the current method and shows the other two. Any other
// value is still stored in m_loginMethod but leaves the form unchanged.
void QLoginDialog::updateGUI(int method)
{
    m_loginMethod = method;
    switch (method) {
    case 1:
        stackedWidget->setCurrentIndex(0);
        btnLoginByWechat->hide();
        line_1->hide();
        line_2->hide();
        btnLoginByPhone->show();
        btnLoginByQQ->show();
        m_labelTip->show();
        labelOtherLogin->setText(QStringLiteral(" "));
        break;
    case 2:
        stackedWidget->setCurrentIndex(2);
        btnLoginByQQ->hide();
        m_labelTip->hide();
        btnLoginByPhone->show();
        btnLoginByWechat->show();
        line_1->show();
        line_2->show();
        labelOtherLogin->setText(tr("其他方式登录"));
        break;
    case 3:
        stackedWidget->setCurrentIndex(1);
        btnLoginByPhone->hide();
        m_labelTip->hide();
        btnLoginByQQ->show();
        btnLoginByWechat->show();
        line_1->show();
        line_2->show();
        labelOtherLogin->setText(tr("其他方式登录"));
        break;
    default:
        break;
    }
}

// Resetting the id to -1 keeps repeated calls harmless and lets the -1 checks elsewhere tell
// whether a timer runs.
void QLoginDialog::stopTimer(int& id)
{
    if (id != -1) {
        killTimer(id);
        id = -1;
    }
}

void QLoginDialog::onBtnLoginByWechat()
{
    updateGUI(1);
}

void QLoginDialog::onBtnLoginByPhone()
{
    updateGUI(3);
}

// The answer arrives in one of the two slots below, and both store the ticket id that the check
// timer polls with.
void QLoginDialog::requestQrcode()
{
    if (m_scanMethod != 0) {
        QUser::Instance()->httpGetWechatUrl(this,
                                            SLOT(onHttpGetWechatUrl(bool, const QValue&, const QString&)));
    } else {
        QUser::Instance()->httpGetWechatQrcode(
            this, SLOT(onHttpGetWechatQrcode(bool, const QValue&, const QString&)));
    }
}

void QLoginDialog::onHttpGetWechatQrcode(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    m_ewmId = jsonx::asInt(jsonx::member(val, QStringLiteral("ewm_id")));
    // The server named the picture directly, so it is fetched at once.
    httpGetQrcode(jsonx::asQString(jsonx::member(val, QStringLiteral("url"))));
}

void QLoginDialog::onHttpGetWechatUrl(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    m_ewmId = jsonx::asInt(jsonx::member(val, QStringLiteral("ewm_id")));
    // Here the picture comes later: onWechatReady reads it from the loaded page.
    m_browser->loadUrl(jsonx::asQString(jsonx::member(val, QStringLiteral("url"))));
}

void QLoginDialog::onWechatReady()
{
    // Ready signals for pages outside the WeChat connect address are ignored.
    const QString connect = CLoginPages::wechatBase() + QStringLiteral("/connect/");
    if (!m_browser->url().contains(connect, Qt::CaseInsensitive)) {
        return;
    }
    const QString uuid = m_browser->runJavaScript(QString::fromLatin1(kUuidScript));
    if (!uuid.isEmpty()) {
        // A uuid of "abc" fetches wechatBase() + "/connect/qrcode/abc"; with an empty uuid nothing
        // is fetched, and the loading animation stays.
        httpGetQrcode(CLoginPages::wechatBase() + QStringLiteral("/connect/qrcode/%1").arg(uuid));
    }
}

void QLoginDialog::httpGetQrcode(const QString& url)
{
    // The CA file is changed only when the service has one and it differs from the one already
    // set.
    const QString caFile = QUser::serviceCaFile();
    if (!caFile.isEmpty() && HttpManager::caFile() != caFile) {
        HttpManager::setCaFile(caFile);
    }
    HttpRequest request;
    request.setUrl(url);
    const ReplyPtr reply = request.exec(HttpRequestType::Get, 1);
    // The reply handler reaches the dialog only through this guarded pointer, so it does nothing
    // once the dialog is gone.
    QPointer<QLoginDialog> self(this);
    connect(reply.get(), &HttpReply::finished, this, [self](ReplyPtr finished) {
        if (self) {
            self->onQrcodeReply(finished);
        }
    });

    // A code asked for anew replaces the old one: its timers go first, or the
    // old ones would go on checking and polling beside the new ones.
    stopTimer(m_checkTimerId);
    stopTimer(m_scanTimerId);
    m_checkTimerId = startTimer(CLoginTiming::pauses().checkMs, Qt::CoarseTimer);
    m_scanTimerId = startTimer(CLoginTiming::pauses().scanPollMs, Qt::CoarseTimer);
    // The lifetime counts from the request, not from the picture's arrival.
    m_qrcodeTime = static_cast<unsigned int>(CLoginTiming::now());
}

void QLoginDialog::onQrcodeReply(const ReplyPtr& reply)
{
    QLOG_ERROR(L"httpGetQrcode: %d, %d", reply->errorCode(), static_cast<int>(reply->statusCode()));
    if (reply->errorCode() != 0) {
        QMsgBox::showError(this, HRequest::getCurlErrMsg(reply->errorCode()), 1);
        return;
    }
    const long status = reply->statusCode();
    // A 200 or 416 answer shows the body as the code; any other status is reported through the
    // same message lookup as transport errors.
    if (status == 200 || status == 416) {
        showQrcode(reply->data());
        return;
    }
    QMsgBox::showError(this, HRequest::getCurlErrMsg(static_cast<int>(status)), 1);
}

// Shows the bytes, or reports the message when ok is false.
void QLoginDialog::onQrcodeImageData(bool ok, const QByteArray& bytes, const QString& msg)
{
    if (!ok) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    showQrcode(bytes);
}

void QLoginDialog::showQrcode(const QByteArray& bytes)
{
    // Stopped so the animation's next frame cannot replace the picture.
    m_movie->stop();
    // A refused picture leaves the label empty, as one that cannot be decoded does.
    QPixmap image;
    QCommonMethod::loadServerPicture(bytes, image);
    labelQrcode->setPixmap(image.scaled(labelQrcode->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void QLoginDialog::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    // Every timer id that is compared below is -1 while stopped, so an id of -1 must not match one
    // of them.
    if (id == -1) {
        return;
    }
    // The SMS countdown: starting from 60, each tick shows the seconds left; the tick that brings
    // it to 0 restores the plain resend text and stops the timer.
    if (id == m_codeTimerId) {
        --m_codeSeconds;
        if (m_codeSeconds < 1) {
            btnPhoneCode->setText(tr("重新发送"));
            stopTimer(m_codeTimerId);
        } else {
            btnPhoneCode->setText(tr("重新发送(%1)").arg(m_codeSeconds));
        }
    } else if (id == m_checkTimerId) {
        // With the code requested at second 1000, a tick at 1060 still polls, and one at 1061 (61
        // > 60) shows the overlay and stops both code timers until a refresh.
        if (CLoginTiming::now() - static_cast<qint64>(m_qrcodeTime) > kQrcodeLifetime) {
            frameRefresh->show();
            labelQrcode->hide();
            stopTimer(m_checkTimerId);
            stopTimer(m_scanTimerId);
        } else {
            // The ticket id is sent as text; the answer comes to onHttpCheckLogin.
            QUser::Instance()->httpCheckLogin(QString::number(m_ewmId), this,
                                              SLOT(onHttpCheckLogin(bool, const QValue&, const QString&)));
        }
    } else if (id == m_scanTimerId && m_scanMethod != 0) {
        // Polled without waiting: the page answers from the event loop.
        m_browser->runJavaScriptAsync(QString::fromLatin1(kScanStateScript), this,
                                      [this](const QString& display) {
                                          if (display != QLatin1String("none")) {
                                              stopTimer(m_scanTimerId);
                                          }
                                      });
    }
}

// Both code timers stop first, so no further check can report a login a second time.
void QLoginDialog::loggedIn(const QString& token, int method)
{
    stopTimer(m_checkTimerId);
    stopTimer(m_scanTimerId);
    QUser::Instance()->login(token);
    QGlobalUser::setValue(QStringLiteral("user"), QStringLiteral("login_method"), method);
}

void QLoginDialog::onHttpCheckLogin(bool bSuccess, const QValue& val, const QString&)
{
    // Failed polls are silent, since the check timer simply asks again; an answer without a token
    // also leaves it polling.
    if (!bSuccess) {
        return;
    }
    const QString token = jsonx::asQString(jsonx::member(val, QStringLiteral("token")));
    if (token.isEmpty()) {
        return;
    }
    loggedIn(token, 1);
    // WeChat logins are accepted after a pause; phone logins are accepted at once.
    QTimer::singleShot(CLoginTiming::pauses().acceptDelayMs, this, &QBaseDialog::onOK);
}

void QLoginDialog::onBtnRefresh()
{
    frameRefresh->hide();
    // Puts the loading animation back over the last picture before the new code is requested.
    labelQrcode->setMovie(m_movie);
    labelQrcode->show();
    m_movie->start();
    requestQrcode();
}

void QLoginDialog::onBtnPhoneCode()
{
    const QString phone = lineEditPhone->text().trimmed();
    if (phone.isEmpty()) {
        QMsgBox::showWarning(this, tr("手机号不能为空！"), 1);
        return;
    }
    // A running countdown blocks new requests; the warning shows its remaining seconds.
    if (m_codeTimerId != -1) {
        QMsgBox::showWarning(this, tr("请不要频繁发送验证码，等待%1秒后再次发送！").arg(m_codeSeconds), 1);
        return;
    }
    QUser::Instance()->httpGetPhoneCode(phone, this,
                                        SLOT(onHttpPhoneCode(bool, const QValue&, const QString&)));
}

void QLoginDialog::onHttpPhoneCode(bool bSuccess, const QValue&, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    // A second success while counting (two requests answered late) restarts
    // the one countdown instead of running two.
    stopTimer(m_codeTimerId);
    m_codeSeconds = 60;
    m_codeTimerId = startTimer(CLoginTiming::pauses().countdownMs, Qt::CoarseTimer);
}

void QLoginDialog::onBtnLogin()
{
    const QString phone = lineEditPhone->text().trimmed();
    const QString code = lineEditCode->text().trimmed();
    // The phone number is checked before the code, so an empty form warns about the number only.
    if (phone.isEmpty()) {
        QMsgBox::showWarning(this, tr("手机号不能为空！"), 1);
        return;
    }
    if (code.isEmpty()) {
        QMsgBox::showWarning(this, tr("验证码不能为空！"), 1);
        return;
    }
    QUser::Instance()->httpLoginByPhone(phone, code, this,
                                        SLOT(onHttpLoginByPhone(bool, const QValue&, const QString&)));
}

void QLoginDialog::onHttpLoginByPhone(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(this, msg, 1);
        return;
    }
    const QString token = jsonx::asQString(jsonx::member(val, QStringLiteral("token")));
    if (token.isEmpty()) {
        // A success without a token leaves the dialog open, with no message.
        return;
    }
    loggedIn(token, 3);
    onOK();
}

void QLoginDialog::onBtnLoginByQQ()
{
    // The QR polling pauses while the QQ dialog runs.
    stopTimer(m_checkTimerId);
    s_qqDialogOpen = true;
    int result = 0;
    {
        QLoginBrowserDialog dialog(this);
        result = dialog.execActive();
    }
    if (result == QDialog::Accepted) {
        // The QQ dialog handed the token to QUser itself, so only the method is stored here.
        QGlobalUser::setValue(QStringLiteral("user"), QStringLiteral("login_method"), 2);
        raise();
        activateWindow();
        onOK();
    }
    // Cleared only after the QQ dialog is gone, so the deactivation it caused cannot close this
    // dialog.
    s_qqDialogOpen = false;
    // A code that arrived while the QQ dialog ran has started checks already.
    stopTimer(m_checkTimerId);
    // Polling restarts whatever the QQ dialog's result; timerEvent stops it again once the code
    // has expired.
    m_checkTimerId = startTimer(CLoginTiming::pauses().checkMs, Qt::CoarseTimer);
}

void QLoginDialog::onUrlChanged(QString) {}

// Reached through signal_login_success, which the constructor connects here; it accepts the dialog
// directly.
void QLoginDialog::onLoginSuccess(QString)
{
    onOK();
}
