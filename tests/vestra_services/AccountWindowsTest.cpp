// QUserHelp's service windows: the update check, the menu, the title bar,
// the account popup and the account messages of the bus.

#include "QCheckUpdateDialog.h"
#include "QHttpClient.h"
#include "QRecommendWidget.h"
#include "QTitleWidget.h"
#include "QUser.h"
#include "QUserHelp.h"
#include "QUserWidget.h"

#include "CGlobal.h"
#include "ServicesTestSupport.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using servicestest::labelText;

namespace {

// Path of the update-check route; the route answers every request to it with whatever updateReply
// holds at that moment, so a test switches replies just by assigning that field before a check.
const char kUpdatePath[] = "/api/config/update";

// Wraps data text verbatim as the data member of the reply envelope, so data must already be valid
// JSON text; for example envelope("null", 1003) gives {"code":1003,"msg":"m","data":null}.
std::string envelope(const std::string& data, int code = 0)
{
    return "{\"code\":" + std::to_string(code) + ",\"msg\":\"m\",\"data\":" + data + "}";
}

// Each test gets a running local HTTP server that the service settings point at, a logged-out user
// and a fresh QUserHelp on a 760x500 host window at the origin, so popup positions in the tests
// are computed from known coordinates.
class AccountWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        servicestest::initVestraGlobals();
        jsonx::registerMetaType();
        // The static initializer runs only on the first SetUp in the process, so the HTTP client
        // is started with one worker once and every later test reuses it.
        static const bool started = [] {
            QHttpClient::Instance()->start(1);
            return true;
        }();
        (void)started;
        // A server that fails to start aborts the test here, before any request is sent to a base
        // URL that answers nothing.
        ASSERT_TRUE(server.start()) << server.errorString();
        server.setRoute(kUpdatePath, [this](const testhttp::RecordedRequest&) {
            return testhttp::CannedResponse(200, updateReply, "application/json");
        });
        // The base URL gets a trailing slash appended before it becomes the service address.
        QUser::setServiceSettings(QString::fromStdString(server.baseUrl()) + "/", QString());
        servicestest::setProduct("torvane_win", "Torvane", "1.0.0");
        QUser::Instance()->logout();
        host.resize(760, 500);
        host.move(0, 0);
        // QUserHelp is created on the host; TearDown resets it before the logout, so the logout
        // runs with no QUserHelp alive.
        help = std::make_unique<QUserHelp>(&host);
        help->setFollowUpDelay(0);
    }

    void TearDown() override
    {
        help.reset();
        QUser::Instance()->logout();
    }

    // Every reply sent before this call has been delivered when it returns:
    // the one pool worker answers in order, and so does the main thread.
    void drainReplies()
    {
        // The probe's own version request goes out after every earlier one, so once its single
        // reply arrives and no modal box is still active, the replies to earlier checks and the
        // boxes they raised have all been handled.
        servicestest::ReplyProbe probe;
        QUser::Instance()->httpGetVersionInfo(&probe, SLOT(onReply(bool, const QValue&, const QString&)));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return probe.replies == 1 && !QApplication::activeModalWidget(); }, 10000));
    }

    // Marks a version as ignored through the dialog's own ignore handler, as a click would; the
    // tests rely on the mark outliving the dialog, since later automatic checks for that version
    // must show nothing.
    static void ignoreVersion(const QString& version)
    {
        QCheckUpdateDialog dialog;
        dialog.setProductVersion(version);
        dialog.onBtnIgnore();
    }

    // The registration kind is passed as a plain int and cast, so rows can use values outside the
    // named kinds, such as 3 or 7.
    static void logIn(int id, int regType, const QString& nickname)
    {
        QUserInfo info;
        info.setId(id);
        info.setRegType(static_cast<QRegType>(regType));
        info.setNickname(nickname);
        QUser::Instance()->login("token");
        QUser::Instance()->setUserInfo(info);
    }

    testhttp::TestHttpServer server;
    // The default reply is a success whose data is an empty object.
    std::string updateReply = envelope("{}");
    servicestest::HostWindow host;
    std::unique_ptr<QUserHelp> help;
};

// Fault: an ignored version offered on an automatic check (or hidden on a
// manual one), a failed automatic check bothering the user, a reply whose
// data is no object shown, the failed manual check not under the window.
TEST_F(AccountWindowsTest, UpdateReplyTable)
{
    // Version 8.0 is ignored before the table runs, so the offer8 rows check how ignored versions
    // are treated on automatic versus manual checks.
    ignoreVersion("8.0");
    const std::string offer9 =
        envelope(R"({"ver":"9.0","url":"u","force_upgrade":false,"updateDetails":"d"})");
    const std::string offer8 = envelope(R"({"ver":"8.0","url":"u","force_upgrade":true,"updateDetails":""})");
    const struct
    {
        const char* name;
        std::string reply;
        bool manual;
        const char* message; // nullptr: nothing shown
        // True only where the box must be parented to the host window rather than having no
        // parent.
        bool underHost;
    } rows[] = {
        {"new version, automatic", offer9, false, "发现新版本9.0，是否更新？", false},
        {"ignored version, automatic", offer8, false, nullptr, false},
        {"ignored version, manual", offer8, true, "发现新版本8.0，是否更新？", false},
        {"failure, manual", envelope("null", 1003), true, "当前已是最新版本！", true},
        {"failure, automatic", envelope("null", 1003), false, nullptr, false},
        {"data is an array, manual", envelope("[1,2]"), true, nullptr, false},
        {"data is text, automatic", envelope("\"9.0\""), false, nullptr, false},
        {"data is empty, manual", envelope("null"), true, nullptr, false},
    };
    // Each row installs its reply, records the modal boxes that appear, starts the check and waits
    // until the reply and any box it raised are done.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        updateReply = row.reply;
        servicestest::ModalRecorder recorder;
        help->checkUpdate(row.manual);
        drainReplies();
        // A null message means the recorder must have seen no box at all for this row.
        if (!row.message) {
            EXPECT_TRUE(recorder.seen.empty());
            continue;
        }
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].className, "QCheckUpdateDialog");
        EXPECT_EQ(recorder.seen[0].message, row.message);
        EXPECT_EQ(recorder.seen[0].parentWidget, row.underHost ? &host : nullptr);
    }
}

// Fault: the manual flag kept after its reply, so that later automatic
// checks offer ignored versions.
TEST_F(AccountWindowsTest, ManualFlagClearedByTheReply)
{
    ignoreVersion("8.0");
    updateReply = envelope(R"({"ver":"8.0","url":"u"})");
    servicestest::ModalRecorder recorder;
    help->checkUpdate(true);
    drainReplies();
    EXPECT_EQ(recorder.seen.size(), 1u);
    QValue data;
    ASSERT_TRUE(jsonx::parse(QByteArray(R"({"ver":"8.0","url":"u"})"), data));
    // These direct calls come after the manual check's reply; the ignored 8.0 offer and the
    // failure must both be treated as automatic, so the count stays at the single box from the
    // manual check.
    help->onHttpGetVersionInfo(true, data, QString());
    help->onHttpGetVersionInfo(false, QValue(), "failed");
    EXPECT_EQ(recorder.seen.size(), 1u);
}

// Fault: menu entries missing, reordered or wired to the wrong action.
TEST_F(AccountWindowsTest, MenuEntriesAndActions)
{
    // The menu is parented to the host while its three actions belong to the QUserHelp; the loop
    // checks text, icon and owner of each in order.
    QMenu* menu = help->initMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parent(), &host);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    const char* texts[] = {"使用教程", "关于我们", "检查更新"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(actions[i]->text(), texts[i]);
        EXPECT_FALSE(actions[i]->icon().isNull()) << texts[i];
        EXPECT_EQ(actions[i]->parent(), help.get());
    }
    EXPECT_NE(help->initMenu(), menu) << "every call builds a new menu";
    menu->adjustSize();
    servicestest::saveScreenshot(menu, "account_menu.png");

    // URL opens for http and https are captured, so the tutorial and customer-service actions open
    // nothing real.
    servicestest::UrlRecorder urls({"https", "http"});
    actions[0]->trigger();
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(QUrlQuery(urls.urls[0]).queryItemValue("act"), "tutorial");

    servicestest::ModalRecorder recorder;
    actions[1]->trigger();
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].className, "QAboutDialog");
    EXPECT_EQ(recorder.seen[0].parentWidget, &host);

    // A failure reply makes the third action's check end in the "already latest" box, which only a
    // manual check shows, proving the menu starts a manual check.
    updateReply = envelope("null", 1003);
    actions[2]->trigger();
    drainReplies();
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[1].message, "当前已是最新版本！") << "the menu's check is a manual one";

    // Asking for the customer widget opens the chat page, seen as a second captured URL with
    // act=chatwithus.
    help->showCustomerWidget(QPoint(1, 2));
    ASSERT_EQ(urls.urls.size(), 2u);
    EXPECT_EQ(QUrlQuery(urls.urls[1]).queryItemValue("act"), "chatwithus");
}

// Fault: the registration kinds mapped to the wrong names or pictures,
// type 3 or unknown types overwriting what the popup showed, the avatar
// replaced by nothing when its file is gone, the popup not centred.
TEST_F(AccountWindowsTest, AccountPopup)
{
    QUserWidget popup;
    const QImage phone = QPixmap(":/Images/label.phone.png").toImage();
    const QImage wechat = QPixmap(":/Images/label.wechat.png").toImage();
    const QImage qq = QPixmap(":/Images/label.qq.png").toImage();
    // Rows run in order and depend on each other: type 3 follows type 1, so its expected text and
    // badge are those type 1 left; type 7 shows the bare nickname but keeps the WeChat badge from
    // before.
    const struct
    {
        int type;
        const char* nickname;
        const char* shown;
        const QImage* badge;
    } rows[] = {
        {1, "小明", "微信: 小明", &wechat}, {3, "小红", "微信: 小明", &wechat}, {7, "小红", "小红", &wechat},
        {0, "小刚", "手机: 小刚", &phone},  {2, "小李", "QQ: 小李", &qq},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        logIn(42, row.type, row.nickname);
        popup.refreshUI();
        EXPECT_EQ(labelText(&popup, "labelUserId"), "(ID: 42)");
        EXPECT_EQ(labelText(&popup, "labelNickname"), row.shown);
        const QPixmap badge = popup.findChild<QLabel*>("labelUserType")->pixmap(Qt::ReturnByValue);
        EXPECT_EQ(badge.toImage(), *row.badge);
    }

    auto* avatarLabel = popup.findChild<QLabel*>("labelAvatar");
    EXPECT_TRUE(avatarLabel->pixmap(Qt::ReturnByValue).isNull()) << "no avatar file yet";
    // The avatar is a 60x60 red picture saved under the test root and named in the config file,
    // which refreshUI reads; the label is expected to show it scaled to 34x34.
    const QString avatarFile = QDir(testenv::root()).filePath("avatar.png");
    QImage picture(60, 60, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(avatarFile));
    {
        QSettings config(CGlobal::getConfigPath(), QSettings::IniFormat);
        config.setValue("user/avatar", avatarFile);
    }
    popup.refreshUI();
    ASSERT_FALSE(avatarLabel->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(avatarLabel->pixmap(Qt::ReturnByValue).size(), QSize(34, 34));
    // The pixmap's cache key identifies the picture shown, so an equal key after the file is
    // removed proves the label kept the old pixmap instead of being cleared.
    const qint64 shownKey = avatarLabel->pixmap(Qt::ReturnByValue).cacheKey();
    QFile::remove(avatarFile);
    popup.refreshUI();
    EXPECT_EQ(avatarLabel->pixmap(Qt::ReturnByValue).cacheKey(), shownKey)
        << "a missing file keeps the picture";

    ASSERT_EQ(popup.width(), 322);
    // With width 322, exec centres the popup horizontally on the point and keeps its y: 500 -
    // 322/2 = 339, giving (339, 100).
    popup.exec(QPoint(500, 100));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.pos(), QPoint(339, 100));
    servicestest::saveScreenshot(&popup, "account_popup.png");
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&popup, &deactivate);
    EXPECT_FALSE(popup.isVisible());
}

// Fault: the title bar not following the account, the popup's logout not
// reaching the title bar, a second popup made for a second click.
TEST_F(AccountWindowsTest, TitleBarAccountAndLogoutChain)
{
    auto* container = new QWidget(&host);
    container->setGeometry(0, 0, 760, 50);
    help->initTilte(container);
    host.show();
    auto* btnLogin = container->findChild<QPushButton*>("btnLogin");
    auto* frameUser = container->findChild<QFrame*>("frameUser");
    ASSERT_TRUE(btnLogin && frameUser);
    EXPECT_TRUE(btnLogin->isVisible());
    EXPECT_FALSE(frameUser->isVisible());
    EXPECT_EQ(labelText(container, "labelTitle"), "Torvane");

    logIn(42, 1, "小明");
    // The test emits QUserHelp's login and avatar signals itself, standing in for the account
    // service, and checks that the title bar follows them.
    emit help->signal_login("小明");
    QPixmap avatar(34, 34);
    avatar.fill(Qt::blue);
    emit help->signal_avatar(avatar);
    EXPECT_FALSE(btnLogin->isVisible());
    EXPECT_TRUE(frameUser->isVisible());
    EXPECT_EQ(labelText(container, "labelNickname"), "小明");
    EXPECT_FALSE(container->findChild<QLabel*>("labelAvatar")->pixmap(Qt::ReturnByValue).isNull());
    // The wait lets the title bar's delayed update finish before the screenshot.
    QTest::qWait(QTitleWidget::kDelayMs + 20);
    servicestest::saveScreenshot(container, "title_bar_logged_in.png");

    auto* nickname = container->findChild<QLabel*>("labelNickname");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(frameUser, &enter);
    EXPECT_TRUE(nickname->styleSheet().contains("#3A53D2"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(frameUser, &leave);
    EXPECT_TRUE(nickname->styleSheet().contains("#2D2D2D"));

    // A click on the account area opens the popup centred under it.
    QTest::mouseClick(frameUser, Qt::LeftButton);
    auto* popup = host.findChild<QUserWidget*>();
    ASSERT_NE(popup, nullptr);
    // Expected position: horizontally centred on the account frame, top edge at the container's
    // bottom in global coordinates.
    const int centre = frameUser->mapToGlobal(QPoint(0, 0)).x() + frameUser->width() / 2;
    const int bottom = container->mapToGlobal(QPoint(0, 0)).y() + container->height();
    EXPECT_EQ(popup->pos(), QPoint(centre - popup->width() / 2, bottom));
    // A second request reuses the same popup and only moves it, here to (400 - width/2, 300).
    help->showUserWidget(QPoint(400, 300));
    EXPECT_EQ(host.findChildren<QUserWidget*>().size(), 1);
    EXPECT_EQ(popup->pos(), QPoint(400 - popup->width() / 2, 300));

    QSignalSpy logouts(help.get(), SIGNAL(signal_logout()));
    // One click on the popup's logout must hide it, log the user out, emit one logout signal and
    // restore the login button in the title bar.
    popup->findChild<QPushButton*>("btnLogout")->click();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(QUser::Instance()->isLogin());
    EXPECT_EQ(logouts.count(), 1);
    EXPECT_TRUE(btnLogin->isVisible());
    EXPECT_FALSE(frameUser->isVisible());
    EXPECT_EQ(btnLogin->text(), "登录");
    QTest::qWait(QTitleWidget::kDelayMs + 20);
    servicestest::saveScreenshot(container, "title_bar_logged_out.png");
}

// Fault: the toggle changing the window at once, or the button state and
// the window's slot out of step with it; the menu not centred under its
// button.
TEST_F(AccountWindowsTest, TitleBarWindowButtonsAndMenu)
{
    auto* container = new QWidget(&host);
    container->setGeometry(0, 0, 760, 50);
    help->initTilte(container);
    host.show();
    auto* btnMax = container->findChild<QPushButton*>("btnMax");
    ASSERT_NE(btnMax, nullptr);

    // A double click on the empty title area at (300, 25) acts like the maximize button: it is
    // checked and the host's slot called at once, while the window itself changes only later.
    QTest::mouseDClick(container, Qt::LeftButton, Qt::NoModifier, QPoint(300, 25));
    EXPECT_TRUE(btnMax->isChecked());
    EXPECT_EQ(host.maxCalls, 1);
    EXPECT_FALSE(host.isMaximized()) << "the window changes 50 ms later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.isMaximized(); }, 5000));
    btnMax->click();
    EXPECT_FALSE(btnMax->isChecked());
    EXPECT_EQ(host.maxCalls, 2);
    EXPECT_TRUE(host.isMaximized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.isMaximized(); }, 5000));
    // The host is given back its test size after leaving the maximized state, before the menu
    // position is measured.
    host.resize(760, 500);
    QTest::qWait(20);

    auto* menu = host.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    // A fixed menu width of 120 keeps the expected position independent of the menu's content: its
    // left edge lands 22 px left of the button's, its top at the container's bottom.
    menu->setFixedWidth(120);
    auto* btnMenu = container->findChild<QPushButton*>("btnMenu");
    QPoint menuAt;
    // The timer fires while the menu is open inside click, reads the active popup's position and
    // closes it, so click returns and the position can be compared.
    QTimer::singleShot(50, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuAt = popup->pos();
            popup->close();
        }
    });
    btnMenu->click();
    EXPECT_EQ(menuAt, QPoint(btnMenu->mapToGlobal(QPoint(0, 0)).x() - 22,
                             container->mapToGlobal(QPoint(0, 0)).y() + container->height()));

    servicestest::UrlRecorder urls({"https", "http"});
    container->findChild<QPushButton*>("btnCustomer")->click();
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(QUrlQuery(urls.urls[0]).queryItemValue("act"), "chatwithus");

    container->findChild<QPushButton*>("btnMin")->click();
    EXPECT_TRUE(host.isMinimized());
    container->findChild<QPushButton*>("btnClose")->click();
    EXPECT_FALSE(host.isVisible());
}

// Fault: a second strip laid into another host.
TEST_F(AccountWindowsTest, RecommendStripOnce)
{
    QWidget first;
    QWidget second;
    // Only the first host gets a strip; later calls, whether for another host or for the same one,
    // add nothing.
    help->showRecommendWidget(&first);
    help->showRecommendWidget(&second);
    help->showRecommendWidget(&first);
    EXPECT_EQ(first.findChildren<QRecommendWidget*>().size(), 1);
    EXPECT_TRUE(second.findChildren<QRecommendWidget*>().isEmpty());
}

// Fault: a bus message acting in the wrong login state.
TEST_F(AccountWindowsTest, BusMessageTable)
{
    const struct
    {
        int type;
        bool loggedIn;
        bool loggedInAfter;
        int logoutSignals;
        bool preLogin;
    } rows[] = {
        {1, true, true, 0, false}, {2, false, false, 0, false}, {2, true, false, 1, false},
        {3, true, true, 0, false}, {0, false, false, 0, false}, {1, false, false, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " logged in " << row.loggedIn);
        if (row.loggedIn) {
            logIn(7, 0, "n");
        } else {
            QUser::Instance()->logout();
        }
        // Requests are cleared per row so the preLogin check sees only a request caused by this
        // row's message.
        server.clearRequests();
        QSignalSpy logouts(help.get(), SIGNAL(signal_logout()));
        // The payload is ignored; only the message type and the login state decide what happens.
        help->onMessageReceived(row.type, QValue("ignored"));
        EXPECT_EQ(QUser::Instance()->isLogin(), row.loggedInAfter);
        EXPECT_EQ(logouts.count(), row.logoutSignals);
        if (row.preLogin) {
            // preLogin asks for the product information even without a cached
            // session.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !server.requests("/api/product/info/torvane_win/").empty(); }, 5000));
        }
    }
}

} // namespace
