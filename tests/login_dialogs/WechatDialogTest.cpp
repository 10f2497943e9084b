// The WeChat login dialog against the account server's stand-in WeChat page.

#include "LoginTestSupport.h"

#include "QUser.h"
#include "QWechatLoginDialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QRegularExpression>

#include <memory>

using namespace logintest;

namespace {

class WechatDialogTest : public LoginTest
{
protected:
    void TearDown() override
    {
        QWechatLoginDialog::setDpiSource({});
        LoginTest::TearDown();
    }

    // A dialog whose page address came from the server; its fake page.
    std::unique_ptr<QWechatLoginDialog> open(FakeWebViewPeer*& peer, bool show = true)
    {
        auto dialog = std::make_unique<QWechatLoginDialog>();
        if (show) {
            dialog->show();
        }
        EXPECT_TRUE(waitFor([&] { return dialog->webView() != nullptr; })) << "no page";
        peer = web->lastPeer();
        EXPECT_TRUE(peer && !peer->loads.isEmpty());
        return dialog;
    }

    static QValue addressReply(const QString& url)
    {
        QValue data(Json::objectValue);
        data["ewm_id"] = 5;
        data["url"] = url.toStdString();
        return data;
    }
};

// Fault caught: a dialog sized for the wrong screen, or a scale that is lost
// when no screen answers.
TEST_F(WechatDialogTest, ScaleFollowsTheScreenDpi)
{
    const struct
    {
        double dpi;
        float scale;
    } cases[] = {{96, 1.0f},  {105, 1.0f}, {106, 1.25f}, {120, 1.25f}, {134, 1.25f}, {135, 1.5f},
                 {144, 1.5f}, {153, 1.5f}, {154, 1.75f}, {172, 1.75f}, {173, 2.0f},  {288, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        QWechatLoginDialog::setDpiSource([dpi = c.dpi] { return dpi; });
        QWechatLoginDialog dialog;
        EXPECT_FLOAT_EQ(QWechatLoginDialog::scale(), c.scale);
        EXPECT_EQ(dialog.size(), QSize(int(300 * c.scale), int(392 * c.scale)));
    }
    QWechatLoginDialog::setDpiSource([] { return 0.0; });
    QWechatLoginDialog dialog;
    EXPECT_FLOAT_EQ(QWechatLoginDialog::scale(), 2.0f) << "no screen keeps the factor";
    // The dialogs' address replies go to dialogs that are gone.
    drainRequests();
}

// Fault caught: a 144-DPI screen that gets a dialog or a page of the wrong size.
TEST_F(WechatDialogTest, At144DpiTheDialogIs450By588AndThePage450By495)
{
    QWechatLoginDialog::setDpiSource([] { return 144.0; });
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer, false);
    ASSERT_TRUE(peer && peer->widget);
    EXPECT_EQ(dialog->size(), QSize(450, 588));
    EXPECT_EQ(peer->widget->size(), QSize(450, 495));
    EXPECT_TRUE(peer->transparent);
}

// Fault caught: the page loaded with WeChat's self-redirect, which keeps the
// login inside WeChat's frame instead of going on to the server's callback;
// or an address changed where it holds no such part.
TEST_F(WechatDialogTest, SelfRedirectIsRemovedFromThePageAddress)
{
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(dialog->pageUrl().startsWith(wechatBase() + QStringLiteral("/connect/qrconnect?")));
    EXPECT_FALSE(dialog->pageUrl().contains(QStringLiteral("self_redirect")));
    EXPECT_FALSE(dialog->pageUrl().contains(QStringLiteral("wechat_redirect")));
    EXPECT_EQ(peer->loads.last(), dialog->pageUrl());

    const QString page = QStringLiteral("https://open.example/connect/qrconnect?appid=a&state=5");
    const struct
    {
        QString given;
        QString loaded;
    } cases[] = {
        {page + QStringLiteral("&self_redirect=true#wechat_redirect"), page},
        {page + QStringLiteral("&self_redirect=true#wechat_redirect&x=1&self_redirect=true#wechat_redirect"),
         page + QStringLiteral("&x=1")},
        {page + QStringLiteral("&SELF_REDIRECT=true#wechat_redirect"),
         page + QStringLiteral("&SELF_REDIRECT=true#wechat_redirect")},
        {page + QStringLiteral("#wechat_redirect"), page + QStringLiteral("#wechat_redirect")},
        {page, page},
    };
    for (const auto& c : cases) {
        dialog->onHttpGetWechatUrl(true, addressReply(c.given), QString());
        EXPECT_EQ(dialog->pageUrl(), c.loaded) << c.given.toStdString();
        EXPECT_EQ(web->lastPeer()->loads.value(0), c.loaded);
    }
    EXPECT_EQ(CWebViewLibrary::viewCount(), 1) << "a new address replaces the page";
}

// Fault caught: a title that merely starts with the callback path (or does
// not hold it) triggering a check, or the callback title not checking at once.
TEST_F(WechatDialogTest, CallbackTitleChecksAtOnce)
{
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(dialog->isCheckingLogin());
    drainRequests();
    newRequestPaths();
    const struct
    {
        QString title;
        int checks;
    } cases[] = {
        {QStringLiteral("/api/open-callback?state=5"), 0},
        {QStringLiteral("微信登录"), 0},
        {server().baseUrl() + QStringLiteral("api/open-callback"), 0},
        {server().baseUrl() + QStringLiteral("API/OPEN-CALLBACK?state=5"), 0},
        {server().baseUrl() + QStringLiteral("api/open-callback?state=5"), 1},
        {QStringLiteral("x/api/open-callback?"), 1},
    };
    for (const auto& c : cases) {
        emit peer->titleChanged(c.title);
        QCoreApplication::processEvents();
        drainRequests();
        EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/getToken")), c.checks)
            << c.title.toStdString();
    }
    EXPECT_TRUE(dialog->isVisible()) << "no token yet";
}

// Fault caught: a page that stays hidden behind the animation, or a scan
// through the page that does not log in with WeChat.
TEST_F(WechatDialogTest, ScanThroughThePageLogsIn)
{
    setPauses([] {
        CLoginTiming::Pauses p = neverPauses();
        p.acceptDelayMs = 1000;
        return p;
    }());
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_TRUE(peer && peer->widget);
    auto* loading = dialog->findChild<QLabel*>(QStringLiteral("labelLoading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(peer->widget->isVisible()) << "hidden until its document is ready";
    EXPECT_TRUE(loading->isVisible());
    emit peer->documentReady();
    QCoreApplication::processEvents();
    EXPECT_TRUE(peer->widget->isVisible());
    EXPECT_FALSE(loading->isVisible());

    const QString html = QString::fromUtf8(fetch(peer->loads.last()));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("var fordevtool = \"[^\"]*=([^\"=]+)\"")).match(html);
    ASSERT_TRUE(match.hasMatch()) << html.toStdString();
    const QString uuid = match.captured(1);
    devPost(QStringLiteral("dev/qr/confirm?uuid=%1&user=wx-c").arg(uuid));
    const QValue state = fetchJson(wechatBase() + QStringLiteral("/connect/state?uuid=") + uuid);
    const QString redirect = jsonx::asQString(jsonx::member(state, QStringLiteral("redirect")));
    ASSERT_FALSE(redirect.isEmpty());
    const QString callbackPage = QString::fromUtf8(fetch(redirect));
    const QRegularExpressionMatch title =
        QRegularExpression(QStringLiteral("<title>([^<]+)</title>")).match(callbackPage);
    ASSERT_TRUE(title.hasMatch()) << callbackPage.toStdString();

    emit peer->titleChanged(title.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    ASSERT_TRUE(waitFor([] { return QUser::Instance()->isLogin(); }));
    EXPECT_FALSE(dialog->isCheckingLogin());
    EXPECT_TRUE(dialog->isVisible()) << "accepted before the pause";
    EXPECT_EQ(config(QStringLiteral("user"), QStringLiteral("login_method")).toInt(), 1);
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Fault caught: a resize before the page exists that touches a view.
TEST_F(WechatDialogTest, ResizeBeforeThePageResizesTheAnimation)
{
    QWechatLoginDialog dialog;
    dialog.show();
    ASSERT_EQ(dialog.webView(), nullptr);
    dialog.resize(dialog.size() + QSize(40, 30));
    QCoreApplication::processEvents();
    auto* frame = dialog.findChild<QFrame*>(QStringLiteral("frameBrowser"));
    auto* loading = dialog.findChild<QLabel*>(QStringLiteral("labelLoading"));
    ASSERT_TRUE(frame && loading);
    EXPECT_EQ(loading->size(), frame->size());
    drainRequests();
}

} // namespace
