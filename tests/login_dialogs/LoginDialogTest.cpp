// The login dialog against the account server: its pages, both ways of
// getting a WeChat QR code, the expiry of a code, the SMS countdown and the
// phone login.

#include "LoginTestSupport.h"

#include "CGlobal.h"
#include "ModalHelper.h"
#include "QCommonMethod.h"
#include "QLoginDialog.h"
#include "QUser.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace logintest;

namespace {

const QString kUuidScript =
    QStringLiteral("var reg = new RegExp(\"[^=]+$\",\"g\"); return fordevtool.match(reg);");
const QString kScanScript =
    QStringLiteral("return document.getElementById(\"wx_after_scan\").style.display;");

template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

bool shows(QWidget* dialog, const char* name)
{
    QWidget* widget = child<QWidget>(dialog, name);
    return widget && !widget->isHidden();
}

// The QR label shows a downloaded picture (not the loading animation).
bool showsQrcode(QWidget* dialog)
{
    const QLabel* label = child<QLabel>(dialog, "labelQrcode");
    return label && !label->pixmap(Qt::ReturnByValue).isNull() && !label->isHidden();
}

class LoginDialogTest : public LoginTest
{
protected:
    std::unique_ptr<QLoginDialog> open(int scanMethod)
    {
        setConfig(QStringLiteral("package"), QStringLiteral("scan_method"), scanMethod);
        auto dialog = std::make_unique<QLoginDialog>();
        dialog->show();
        return dialog;
    }

    // Waits for the picture of the first code; the ticket id is known then.
    void waitForCode(QLoginDialog& dialog)
    {
        ASSERT_TRUE(waitFor([&] { return showsQrcode(&dialog); })) << "no QR picture";
        ASSERT_NE(dialog.ticketId(), 0);
    }

    // Plays the WeChat page in the fake view: the page the dialog asked for
    // is fetched from the stand-in, its uuid becomes the answer of the
    // dialog's script, and the page reports its address and a ready document.
    QString playWechatPage(QLoginDialog& dialog)
    {
        FakeWebViewPeer* peer = nullptr;
        EXPECT_TRUE(waitFor([&] {
            peer = web->lastPeer();
            return peer && !peer->loads.isEmpty();
        })) << "the invisible page was never loaded";
        if (!peer || peer->loads.isEmpty()) {
            return QString();
        }
        const QString address = peer->loads.last();
        const QString html = QString::fromUtf8(fetch(address));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("var fordevtool = \"[^\"]*=([^\"=]+)\"")).match(html);
        EXPECT_TRUE(match.hasMatch()) << html.toStdString();
        const QString uuid = match.captured(1);
        (*web->answers)[kUuidScript] = uuid;
        (*web->answers)[kScanScript] = QStringLiteral("none");
        emit peer->urlChanged(address);
        emit peer->documentReady();
        EXPECT_TRUE(waitFor([&] { return showsQrcode(&dialog); })) << "no QR picture";
        return uuid;
    }
};

// Fault caught: a page or a button row that does not follow the stored
// method (a QQ user offered the QQ button, a wrong page after a restart).
TEST_F(LoginDialogTest, PageAndButtonsFollowTheStoredMethod)
{
    struct Case
    {
        QVariant stored; // invalid: nothing stored
        int page;
        bool wechat, qq, phone, lines, tip;
        QString other;
    };
    const QString other = QStringLiteral("其他方式登录");
    const Case cases[] = {
        {QVariant(), 0, false, true, true, false, true, QStringLiteral(" ")},
        {1, 0, false, true, true, false, true, QStringLiteral(" ")},
        {2, 2, true, false, true, true, false, other},
        {3, 1, true, true, false, true, false, other},
        {7, 0, true, true, true, true, false, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid()) {
            setConfig(QStringLiteral("user"), QStringLiteral("login_method"), c.stored);
        }
        auto dialog = open(0);
        EXPECT_EQ(child<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), c.page);
        EXPECT_EQ(shows(dialog.get(), "btnLoginByWechat"), c.wechat);
        EXPECT_EQ(shows(dialog.get(), "btnLoginByQQ"), c.qq);
        EXPECT_EQ(shows(dialog.get(), "btnLoginByPhone"), c.phone);
        EXPECT_EQ(shows(dialog.get(), "line_1"), c.lines);
        EXPECT_EQ(shows(dialog.get(), "line_2"), c.lines);
        EXPECT_EQ(shows(dialog.get(), "labelTip"), c.tip);
        EXPECT_EQ(child<QLabel>(dialog.get(), "labelOtherLogin")->text(), c.other);
    }

    auto dialog = open(0);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "btnLoginByPhone"), Qt::LeftButton);
    EXPECT_EQ(child<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), 1);
    EXPECT_EQ(dialog->loginMethod(), 3);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "btnLoginByWechat"), Qt::LeftButton);
    EXPECT_EQ(child<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), 0);
    EXPECT_EQ(dialog->loginMethod(), 1);
}

// Fault caught: a scan of the server's own code that never logs in, logs in
// without remembering WeChat, or closes the dialog before the user saw the
// confirmation.
TEST_F(LoginDialogTest, ServerCodeScannedLogsInWithWechat)
{
    setPauses([] {
        CLoginTiming::Pauses p = neverPauses();
        p.acceptDelayMs = 1000;
        return p;
    }());
    auto dialog = open(0);
    waitForCode(*dialog);
    EXPECT_NE(dialog->checkTimerId(), -1);
    drainRequests();
    const QStringList before = newRequestPaths();
    EXPECT_EQ(countOf(before, QStringLiteral("GET /api/ewm")), 1) << before.join(", ").toStdString();

    tick(dialog.get(), dialog->checkTimerId());
    drainRequests();
    EXPECT_FALSE(QUser::Instance()->isLogin()) << "nobody scanned yet";

    const QValue confirmed =
        devPost(QStringLiteral("dev/qr/confirm?ewm_id=%1&user=scan-a").arg(dialog->ticketId()));
    ASSERT_EQ(jsonx::asQString(jsonx::member(confirmed, QStringLiteral("state"))),
              QStringLiteral("confirmed"));
    tick(dialog.get(), dialog->checkTimerId());
    ASSERT_TRUE(waitFor([] { return QUser::Instance()->isLogin(); }));
    EXPECT_FALSE(QUser::Instance()->getToken().isEmpty());
    EXPECT_TRUE(dialog->isVisible()) << "accepted before the pause";
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_EQ(dialog->checkTimerId(), -1);
    EXPECT_EQ(dialog->scanTimerId(), -1);
    EXPECT_EQ(config(QStringLiteral("user"), QStringLiteral("login_method")).toInt(), 1);
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Fault caught: the WeChat page's code never shown, its scan state never
// read, or a scan through the page that does not log in.
TEST_F(LoginDialogTest, WechatPageCodeScannedLogsIn)
{
    auto dialog = open(1);
    const QString uuid = playWechatPage(*dialog);
    ASSERT_FALSE(uuid.isEmpty());
    FakeWebViewPeer* peer = web->lastPeer();
    EXPECT_TRUE(peer->scripts.contains(kUuidScript));

    // Not scanned yet: the page still hides its scan note, the poll goes on.
    tick(dialog.get(), dialog->scanTimerId());
    ASSERT_TRUE(waitFor([&] { return peer->scripts.count(kScanScript) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_NE(dialog->scanTimerId(), -1);

    devPost(QStringLiteral("dev/qr/confirm?uuid=%1&user=scan-b").arg(uuid));
    (*web->answers)[kScanScript] = QStringLiteral("block");
    tick(dialog.get(), dialog->scanTimerId());
    ASSERT_TRUE(waitFor([&] { return dialog->scanTimerId() == -1; }))
        << "the poll ends once the page shows the scan";

    // What the page does after the scan: it learns of the confirmation and
    // goes on to the server's callback.
    const QValue state = fetchJson(wechatBase() + QStringLiteral("/connect/state?uuid=") + uuid);
    const QString redirect = jsonx::asQString(jsonx::member(state, QStringLiteral("redirect")));
    ASSERT_FALSE(redirect.isEmpty());
    int status = -1;
    fetch(redirect, &status);
    ASSERT_EQ(status, 0);

    tick(dialog.get(), dialog->checkTimerId());
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(QUser::Instance()->isLogin());
    EXPECT_EQ(config(QStringLiteral("user"), QStringLiteral("login_method")).toInt(), 1);
}

// Fault caught: a code that never expires, one that expires early, or an
// expired code whose timers go on asking the server.
TEST_F(LoginDialogTest, CodeExpiresAfterSixtySeconds)
{
    auto dialog = open(0);
    waitForCode(*dialog);
    drainRequests();
    newRequestPaths();

    clockNow += 60;
    tick(dialog.get(), dialog->checkTimerId());
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/getToken")), 1) << "60 s is not past yet";
    EXPECT_FALSE(shows(dialog.get(), "frameRefresh"));

    clockNow += 1;
    tick(dialog.get(), dialog->checkTimerId());
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/getToken")), 0);
    EXPECT_TRUE(shows(dialog.get(), "frameRefresh"));
    EXPECT_FALSE(shows(dialog.get(), "labelQrcode"));
    EXPECT_EQ(child<QLabel>(dialog.get(), "labelTextCode")->text(), QStringLiteral("二维码已失效"));
    EXPECT_EQ(child<QPushButton>(dialog.get(), "btnRefresh")->text(), QStringLiteral("点击这里刷新"));
    EXPECT_EQ(dialog->checkTimerId(), -1);
    EXPECT_EQ(dialog->scanTimerId(), -1);
    EXPECT_EQ(QAbstractEventDispatcher::instance()->registeredTimers(dialog.get()).size(), 0);

    const int oldTicket = dialog->ticketId();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "btnRefresh"), Qt::LeftButton);
    EXPECT_FALSE(shows(dialog.get(), "frameRefresh"));
    EXPECT_TRUE(shows(dialog.get(), "labelQrcode"));
    ASSERT_TRUE(waitFor([&] { return dialog->ticketId() != oldTicket && showsQrcode(dialog.get()); }));
    EXPECT_NE(dialog->checkTimerId(), -1);
    EXPECT_NE(dialog->scanTimerId(), -1);
}

// Fault caught (mended): every new code started a further check timer and a
// further poll timer beside the old ones, which were never stopped.
TEST_F(LoginDialogTest, NewCodeReplacesTheTimersOfTheOldOne)
{
    setPauses(countedPauses());
    auto dialog = open(0);
    waitForCode(*dialog);
    for (int round = 0; round < 2; ++round) {
        const int oldTicket = dialog->ticketId();
        dialog->onBtnRefresh();
        ASSERT_TRUE(waitFor([&] { return dialog->ticketId() != oldTicket; }));
        ASSERT_TRUE(waitFor([&] { return showsQrcode(dialog.get()); }));
    }
    EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 1) << "check timers";
    EXPECT_EQ(timersOf(dialog.get(), kCountedPollMs), 1) << "poll timers";
}

// Fault caught: closing the QQ dialog left the WeChat code unchecked, or
// added a second check timer.
TEST_F(LoginDialogTest, ClosedQqDialogResumesTheChecks)
{
    setPauses(countedPauses());
    auto dialog = open(0);
    waitForCode(*dialog);
    ModalHelper helper(ModalHelper::inspectThen(
        [](QWidget* modal) { EXPECT_STREQ(modal->metaObject()->className(), "QLoginBrowserDialog"); },
        ModalHelper::reject()));
    dialog->onBtnLoginByQQ();
    EXPECT_TRUE(helper.answered());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_NE(dialog->checkTimerId(), -1);
    EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 1);
    EXPECT_EQ(timersOf(dialog.get(), kCountedPollMs), 1);
}

// Fault caught: the countdown of the SMS button shows the wrong seconds,
// never ends, or lets the user ask for codes while it runs.
TEST_F(LoginDialogTest, SmsCountdownAndItsWarnings)
{
    setConfig(QStringLiteral("user"), QStringLiteral("login_method"), 3);
    auto dialog = open(0);
    auto* button = child<QPushButton>(dialog.get(), "btnPhoneCode");
    EXPECT_EQ(button->text(), QStringLiteral("获取验证码"));

    EXPECT_EQ(messageDuring([&] { QTest::mouseClick(button, Qt::LeftButton); }),
              QStringLiteral("手机号不能为空！"));
    child<QLineEdit>(dialog.get(), "lineEditPhone")->setText(QStringLiteral("  "));
    EXPECT_EQ(messageDuring([&] { QTest::mouseClick(button, Qt::LeftButton); }),
              QStringLiteral("手机号不能为空！"));
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/sms")), 0);

    child<QLineEdit>(dialog.get(), "lineEditPhone")->setText(QStringLiteral(" 13800138001 "));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->codeTimerId() != -1; }));
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/sms")), 1);

    tick(dialog.get(), dialog->codeTimerId());
    EXPECT_EQ(button->text(), QStringLiteral("重新发送(59)"));
    EXPECT_EQ(messageDuring([&] { QTest::mouseClick(button, Qt::LeftButton); }),
              QStringLiteral("请不要频繁发送验证码，等待59秒后再次发送！"));
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/sms")), 0);

    for (int second = 58; second >= 1; --second) {
        tick(dialog.get(), dialog->codeTimerId());
    }
    EXPECT_EQ(button->text(), QStringLiteral("重新发送(1)"));
    tick(dialog.get(), dialog->codeTimerId());
    EXPECT_EQ(button->text(), QStringLiteral("重新发送"));
    EXPECT_EQ(dialog->codeTimerId(), -1);
}

// Fault caught: a phone login sent without a number or a code.
TEST_F(LoginDialogTest, PhoneLoginWarnsAboutEmptyFields)
{
    struct Case
    {
        const char* phone;
        const char* code;
        QString warning;
    };
    const Case cases[] = {
        {"", "", QStringLiteral("手机号不能为空！")},
        {"   ", "123456", QStringLiteral("手机号不能为空！")},
        {"13800138002", "", QStringLiteral("验证码不能为空！")},
        {"13800138002", "  ", QStringLiteral("验证码不能为空！")},
    };
    setConfig(QStringLiteral("user"), QStringLiteral("login_method"), 3);
    auto dialog = open(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + "/" + c.code);
        child<QLineEdit>(dialog.get(), "lineEditPhone")->setText(QString::fromLatin1(c.phone));
        child<QLineEdit>(dialog.get(), "lineEditCode")->setText(QString::fromLatin1(c.code));
        EXPECT_EQ(messageDuring([&] {
                      QTest::mouseClick(child<QPushButton>(dialog.get(), "btnLoginPhone"), Qt::LeftButton);
                  }),
                  c.warning);
    }
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/login_phone")), 0);
}

// Fault caught: a phone login that does not log in, forgets the method, or
// an Enter on the QR page that closes the dialog as if logged in.
TEST_F(LoginDialogTest, PhoneLoginWithTheCodeFromTheOutbox)
{
    const QString phone = QStringLiteral("13800138003");
    auto dialog = open(0);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter on the QR page does nothing";

    dialog->onBtnLoginByPhone();
    child<QLineEdit>(dialog.get(), "lineEditPhone")->setText(phone);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "btnPhoneCode"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->codeTimerId() != -1; }));

    const QValue outbox = fetchJson(QStringLiteral("dev/sms/outbox?phone=") + phone);
    const QValue envelope = jsonx::member(outbox, QStringLiteral("data"));
    ASSERT_TRUE(envelope.isArray() && envelope.size() == 1) << jsonx::toBytes(outbox).toStdString();
    const QString code = jsonx::asQString(jsonx::member(envelope[0], QStringLiteral("code")));
    ASSERT_FALSE(code.isEmpty());

    child<QLineEdit>(dialog.get(), "lineEditCode")->setText(code);
    QTest::keyClick(dialog.get(), Qt::Key_Enter);
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(QUser::Instance()->isLogin());
    EXPECT_EQ(config(QStringLiteral("user"), QStringLiteral("login_method")).toInt(), 3);
}

// Fault caught: a wrong code that closes the dialog or says nothing.
TEST_F(LoginDialogTest, WrongSmsCodeShowsTheServerMessage)
{
    const QString phone = QStringLiteral("13800138004");
    setConfig(QStringLiteral("user"), QStringLiteral("login_method"), 3);
    auto dialog = open(0);
    child<QLineEdit>(dialog.get(), "lineEditPhone")->setText(phone);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "btnPhoneCode"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dialog->codeTimerId() != -1; }));
    child<QLineEdit>(dialog.get(), "lineEditCode")->setText(QStringLiteral("000000x"));
    const QString message = messageDuring(
        [&] { QTest::mouseClick(child<QPushButton>(dialog.get(), "btnLoginPhone"), Qt::LeftButton); });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QUser::Instance()->isLogin());
}

// Faults caught: a dialog that hides itself when its own message box takes
// the activation (mended), or one that stays when the user went elsewhere.
TEST_F(LoginDialogTest, ClosesSomeTimeAfterTheUserWentElsewhere)
{
    setPauses([] {
        CLoginTiming::Pauses p = neverPauses();
        p.closeAfterDeactivateMs = 50;
        return p;
    }());
    CGlobal::setCloseWhenDeactivate(true);
    auto dialog = open(0);
    dialog->activateWindow();
    ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));
    dialog->onBtnLoginByPhone();
    EXPECT_EQ(messageDuring([&] { dialog->onBtnPhoneCode(); }), QStringLiteral("手机号不能为空！"));
    QTest::qWait(150);
    EXPECT_TRUE(dialog->isVisible()) << "its own message box is no reason to go";
    dialog->activateWindow();
    ASSERT_TRUE(waitFor([&] { return dialog->isActiveWindow(); }));

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Rejected));
}

// Fault: the QR picture from the account server was decoded whatever size
// its file stated; a small file can state a picture of gigabytes.
TEST_F(LoginDialogTest, OversizeQrPictureIsNotDecoded)
{
    auto dialog = open(0);
    waitForCode(*dialog);
    const struct
    {
        const char* name;
        QSize size;
        bool shown;
    } cases[] = {
        {"too wide", QSize(QCommonMethod::kMaxServerPictureSide + 1, 4), false},
        {"too high", QSize(4, QCommonMethod::kMaxServerPictureSide + 1), false},
        {"at the limit", QSize(QCommonMethod::kMaxServerPictureSide, 4), true},
    };
    for (const auto& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::black);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        dialog->onQrcodeImageData(true, bytes, QString());
        EXPECT_EQ(showsQrcode(dialog.get()), c.shown) << c.name;
    }
}

} // namespace
