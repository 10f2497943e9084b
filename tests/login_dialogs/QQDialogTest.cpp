// The QQ login dialog against the account server's stand-in QQ page.

#include "LoginTestSupport.h"

#include "CLoginPages.h"
#include "HRequest.h"
#include "QLoginBrowserDialog.h"
#include "QUser.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFrame>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace logintest;

namespace {

class QQDialogTest : public LoginTest
{
protected:
    // A shown dialog whose page was asked for; its fake page.
    std::unique_ptr<QLoginBrowserDialog> open(FakeWebViewPeer*& peer)
    {
        auto dialog = std::make_unique<QLoginBrowserDialog>();
        dialog->show();
        peer = web->lastPeer();
        EXPECT_NE(peer, nullptr);
        EXPECT_TRUE(waitFor([&] { return peer && !peer->loads.isEmpty(); }))
            << "the QQ page was never loaded";
        return dialog;
    }

    // The page reports an address; its callback runs from the event loop.
    static void navigate(FakeWebViewPeer* peer, const QString& url)
    {
        emit peer->urlChanged(url);
        QCoreApplication::processEvents();
    }
};

// Fault caught: checks started by an address that only resembles QQ's
// "login_jump", or (mended) one more check timer for every visit of it.
TEST_F(QQDialogTest, OnlyTheExactLoginJumpStartsOneCheckTimer)
{
    setPauses(countedPauses());
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_NE(peer, nullptr);
    const QString jump = qqBase() + QStringLiteral("/oauth2.0/login_jump");
    const QUrl server(qqBase());
    const QString others[] = {
        jump + QStringLiteral("/"),
        qqBase() + QStringLiteral("/oauth2.0/LOGIN_JUMP"),
        QStringLiteral("https://elsewhere.example/oauth2.0/login_jump"),
        qqBase() + QStringLiteral("/oauth2.0/authorize"),
        // The same path on another port, scheme or folder of the same host.
        QStringLiteral("https://127.0.0.1:%1/dev/qq/oauth2.0/login_jump").arg(server.port() + 1),
        QStringLiteral("http") + jump.mid(5),
        server.resolved(QUrl(QStringLiteral("/oauth2.0/login_jump"))).toString(),
        QStringLiteral("https://graph.qq.com/oauth2.0/login_jump"),
    };
    for (const QString& url : others) {
        navigate(peer, url);
        EXPECT_EQ(dialog->checkTimerId(), -1) << url.toStdString();
    }
    EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 0);

    navigate(peer, jump);
    const int first = dialog->checkTimerId();
    EXPECT_NE(first, -1);
    navigate(peer, jump);
    EXPECT_NE(dialog->checkTimerId(), -1);
    EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 1) << "one check timer at a time";

    dialog->onUrlChanged(jump);
    EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 1);
}

// Fault caught: a page that reached "login_jump" while the dialog went on
// waiting, because it compared the address with the public QQ service of its
// settings instead of the service whose page the server handed out, or
// compared the whole text where the engine's address differs from it only in
// the spelling of its scheme, in its query or in its fragment.
TEST_F(QQDialogTest, TheLoginJumpOfThePagesServiceStartsTheChecks)
{
    setPauses(countedPauses());
    const QString jump = qqBase() + QStringLiteral("/oauth2.0/login_jump");
    const QString spellings[] = {
        jump,
        jump + QStringLiteral("?state=7"),
        jump + QStringLiteral("#top"),
        QStringLiteral("HTTPS") + jump.mid(5),
    };
    for (const QString& url : spellings) {
        FakeWebViewPeer* peer = nullptr;
        auto dialog = open(peer);
        ASSERT_NE(peer, nullptr);
        navigate(peer, url);
        EXPECT_NE(dialog->checkTimerId(), -1) << url.toStdString();
        EXPECT_EQ(timersOf(dialog.get(), kCountedCheckMs), 1) << url.toStdString();
    }
}

// Fault caught: a "login_jump" address looked for where QQ's service does not
// put it, or one of another host or port taken for it.
TEST(QqLoginJump, IsBesideTheAuthorizePage)
{
    struct Row
    {
        const char* authorizePage;
        const char* loginJump; // nullptr: no "login_jump" address
        const char* sameAddress;
    };
    const Row rows[] = {
        {"https://graph.qq.com/oauth2.0/authorize?response_type=code&state=1#x",
         "https://graph.qq.com/oauth2.0/login_jump", "https://GRAPH.qq.com:443/oauth2.0/login_jump?a=1"},
        {"https://127.0.0.1:8443/dev/qq/oauth2.0/authorize?state=2",
         "https://127.0.0.1:8443/dev/qq/oauth2.0/login_jump", "https://127.0.0.1:8443/dev/qq/oauth2.0/login_jump"},
        {"http://user:secret@localhost/oauth2.0/authorize", "http://localhost/oauth2.0/login_jump",
         "http://localhost:80/oauth2.0/login_jump"},
        {"https://graph.qq.com/oauth2.0/show?which=Login", nullptr, nullptr},
        {"ftp://graph.qq.com/oauth2.0/authorize", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        const QUrl jump = CLoginPages::qqLoginJump(QString::fromUtf8(row.authorizePage));
        EXPECT_EQ(jump.toString(), QString::fromUtf8(row.loginJump)) << row.authorizePage;
        if (row.sameAddress) {
            EXPECT_TRUE(CLoginPages::isPage(QString::fromUtf8(row.sameAddress), jump)) << row.authorizePage;
        }
        EXPECT_FALSE(CLoginPages::isPage(QStringLiteral("https://graph.qq.com:8443/oauth2.0/login_jump"), jump))
            << row.authorizePage;
    }
}

// Fault caught: a QQ login through the page that never completes, or checks
// that go on after the token came.
TEST_F(QQDialogTest, QqLoginThroughThePageLogsIn)
{
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_NE(peer, nullptr);
    const QString authorize = peer->loads.last();
    EXPECT_TRUE(authorize.startsWith(qqBase() + QStringLiteral("/oauth2.0/authorize?")))
        << authorize.toStdString();
    ASSERT_FALSE(fetch(authorize).isEmpty()) << "the stand-in page answers";

    // Before the user logged in to QQ, the server has no token.
    navigate(peer, qqBase() + QStringLiteral("/oauth2.0/login_jump"));
    tick(dialog.get(), dialog->checkTimerId());
    drainRequests();
    EXPECT_EQ(countOf(newRequestPaths(), QStringLiteral("GET /api/getToken")), 1);
    EXPECT_FALSE(QUser::Instance()->isLogin());

    // What the page's form and its next page do: QQ's "login_jump", then the
    // account server's callback.
    HRequest::setCaFile(server().caFile());
    HRequest post(qqBase() +
                  QStringLiteral("/oauth2.0/login_jump?state=%1&user=qq-a").arg(dialog->ticketId()));
    post.setHttpType(HTTP_TYPE_POST);
    QByteArray html;
    ASSERT_EQ(post.exec(html), 0);
    const QRegularExpressionMatch next =
        QRegularExpression(QStringLiteral("id=\"next\" href=\"([^\"]+)\"")).match(QString::fromUtf8(html));
    ASSERT_TRUE(next.hasMatch()) << html.toStdString();
    int status = -1;
    fetch(next.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")), &status);
    ASSERT_EQ(status, 0);

    tick(dialog.get(), dialog->checkTimerId());
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(QUser::Instance()->isLogin());
    EXPECT_EQ(dialog->checkTimerId(), -1);
    EXPECT_EQ(QAbstractEventDispatcher::instance()->registeredTimers(dialog.get()).size(), 0);
}

// Fault caught (mended): an Enter that the page left unused accepted the
// dialog, which the login dialog took for a QQ login without a token.
TEST_F(QQDialogTest, EnterIsNoLogin)
{
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    QTest::keyClick(dialog.get(), Qt::Key_Enter);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
}

// Fault caught: a page window that stays behind when the dialog moves.
TEST_F(QQDialogTest, PageFollowsTheFrameWhenTheDialogMoves)
{
    FakeWebViewPeer* peer = nullptr;
    auto dialog = open(peer);
    ASSERT_TRUE(peer && peer->widget);
    auto* frame = dialog->findChild<QFrame*>(QStringLiteral("frameBrowser"));
    ASSERT_NE(frame, nullptr);
    dialog->move(dialog->pos() + QPoint(37, 23));
    QCoreApplication::processEvents();
    EXPECT_EQ(peer->widget->mapToGlobal(QPoint(0, 0)), frame->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(peer->widget->size(), frame->size());
    EXPECT_TRUE(peer->widget->isVisible());
}

} // namespace
