// QUserHelp's login flows against the account server: device login, the
// cached session, logout, a token the server rejects, the offline fallback
// and the avatar.

#include "AccountTestBase.h"

#include "CGlobal.h"
#include "QCommonMethod.h"
#include "QTokenCache.h"
#include "QUser.h"
#include "QUserHelp.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using usertest::AccountTest;

namespace {

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Snapshot
{
    int userId = -1;
    QString nickname;
    QString avatarPath;
    bool tokenCached = false;
    QVariant scanMethod;
};

class UserHelpFlow : public AccountTest
{
protected:
    static QString cachePath()
    {
        QString path;
        QString key;
        QTokenCache().getCacheTokenPath(path, key);
        return path;
    }

    // Device login through the helper, up to signal_login.
    void loginByDevice(QUserHelp& help)
    {
        QSignalSpy login(&help, &QUserHelp::signal_login);
        EXPECT_TRUE(help.loginByDevice());
        ASSERT_TRUE(login.wait(10000));
    }
};

// Fault: signal_login before the account values, the avatar path or the
// token cache are stored (a listener would read the old account), the token
// cache not matching the session, the product information not stored.
TEST_F(UserHelpFlow, DeviceLoginStoresBeforeItAnnounces)
{
    QUserHelp help;
    Snapshot atLogin;
    QString announced;
    QObject::connect(&help, &QUserHelp::signal_login, [&](const QString& nickname) {
        announced = nickname;
        atLogin.userId = config("user", "user_id").toInt();
        atLogin.nickname = config("user", "nickname").toString();
        atLogin.avatarPath = config("user", "avatar").toString();
        atLogin.tokenCached = QFile::exists(cachePath());
        atLogin.scanMethod = config("package", "scan_method");
    });
    QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
    loginByDevice(help);

    const QUser& user = *QUser::Instance();
    ASSERT_TRUE(user.isLogin());
    EXPECT_GT(atLogin.userId, 0);
    EXPECT_EQ(atLogin.userId, user.getUserInfo().getId());
    EXPECT_EQ(atLogin.nickname, QStringLiteral("游客%1").arg(atLogin.userId));
    EXPECT_EQ(announced, atLogin.nickname);
    EXPECT_EQ(atLogin.avatarPath,
              CGlobal::getAvatarPath() + QStringLiteral("avatar_%1.png").arg(atLogin.userId));
    EXPECT_TRUE(atLogin.tokenCached);
    EXPECT_FALSE(atLogin.scanMethod.isValid()) << "the product information comes later";
    QString cached;
    EXPECT_TRUE(QTokenCache().readToken(cached));
    EXPECT_EQ(cached, user.getToken());

    ASSERT_TRUE(avatar.count() > 0 || avatar.wait(10000));
    EXPECT_EQ(avatar.first().first().value<QPixmap>().size(), QSize(34, 34));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(atLogin.avatarPath); }));
    EXPECT_FALSE(QImage(atLogin.avatarPath).isNull());
    EXPECT_TRUE(waitFor([&] { return config("package", "scan_method").toInt() == 1; }));

    // Logged in: nothing is sent and the answer is still true.
    newRequestPaths();
    EXPECT_TRUE(help.loginByDevice());
    drainRequests();
    EXPECT_EQ(newRequestPaths(), QStringList());
}

// Fault: preLogin answering true or logging in without a cache, or skipping
// the product information.
TEST_F(UserHelpFlow, PreLoginWithoutCache)
{
    QUserHelp help;
    help.setFollowUpDelay(0);
    QSignalSpy login(&help, &QUserHelp::signal_login);
    EXPECT_FALSE(help.preLogin());
    EXPECT_FALSE(QUser::Instance()->isLogin());
    EXPECT_TRUE(waitFor([&] { return config("package", "scan_method").toInt() == 1; }));
    drainRequests();
    const QStringList paths = newRequestPaths();
    EXPECT_FALSE(paths.contains("GET /api/mem_profile")) << paths.join(", ").toStdString();
    EXPECT_EQ(login.count(), 0);
}

// Fault: a cached file that does not decrypt to a token logging the session
// in with an empty token.
TEST_F(UserHelpFlow, PreLoginIgnoresUnreadableCache)
{
    QUserHelp help;
    QFile file(cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not base64 of whole blocks");
    file.close();
    EXPECT_FALSE(help.preLogin());
    EXPECT_FALSE(help.autoLogin());
    EXPECT_FALSE(QUser::Instance()->isLogin());
}

// Fault: logout keeping the cache file or the stored values, or announcing
// itself; onUserLogout not announcing.
TEST_F(UserHelpFlow, LogoutIsQuietUserLogoutIsNot)
{
    QUserHelp help;
    loginByDevice(help);
    const QString cache = cachePath();
    ASSERT_TRUE(QFile::exists(cache));

    QSignalSpy logoutSignal(&help, &QUserHelp::signal_logout);
    QSignalSpy loginSignal(&help, &QUserHelp::signal_login);
    help.logout();
    EXPECT_FALSE(QFile::exists(cache));
    EXPECT_FALSE(QUser::Instance()->isLogin());
    EXPECT_EQ(config("user", "user_id").toInt(), 0);
    EXPECT_EQ(config("user", "nickname").toString(), QString());
    EXPECT_EQ(logoutSignal.count(), 0);
    EXPECT_FALSE(help.preLogin());

    help.onUserLogout();
    EXPECT_EQ(logoutSignal.count(), 1);
    EXPECT_EQ(loginSignal.count(), 0);
}

// Fault: autoLogin asking the server or announcing, or not restoring the
// stored account.
TEST_F(UserHelpFlow, AutoLoginRestoresWithoutTheServer)
{
    QUserHelp help;
    loginByDevice(help);
    const QString token = QUser::Instance()->getToken();
    const int id = QUser::Instance()->getUserInfo().getId();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(config("user", "avatar").toString()); }));
    QUser::Instance()->logout();
    QUser::Instance()->setUserInfo(QUserInfo());
    drainRequests();
    newRequestPaths();

    QSignalSpy loginSignal(&help, &QUserHelp::signal_login);
    QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
    EXPECT_TRUE(help.autoLogin());
    EXPECT_TRUE(QUser::Instance()->isLogin());
    EXPECT_EQ(QUser::Instance()->getToken(), token);
    EXPECT_EQ(QUser::Instance()->getUserInfo().getId(), id);
    EXPECT_EQ(avatar.count(), 1) << "the saved picture, at once";
    drainRequests();
    EXPECT_EQ(newRequestPaths(), QStringList());
    EXPECT_EQ(loginSignal.count(), 0);
}

// Fault: after the server rejected the cached token, the failure path still
// announced the stored account (the title bar showed a login that had ended).
TEST_F(UserHelpFlow, RejectedTokenEndsWithLogoutOnly)
{
    QUserHelp help;
    loginByDevice(help);
    const QString cache = cachePath();
    QUser::Instance()->logout();
    ASSERT_TRUE(server().advanceClock(31 * 24 * 3600)); // the session expires

    QSignalSpy logoutSignal(&help, &QUserHelp::signal_logout);
    QSignalSpy loginSignal(&help, &QUserHelp::signal_login);
    QSignalSpy invalid(QUser::Instance().get(), &QUser::tokenInvalid);
    EXPECT_TRUE(help.preLogin());
    ASSERT_TRUE(logoutSignal.wait(10000));
    drainRequests();
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_EQ(logoutSignal.count(), 1);
    EXPECT_EQ(loginSignal.count(), 0);
    EXPECT_FALSE(QUser::Instance()->isLogin());
    EXPECT_TRUE(QFile::exists(cache)) << "the server's verdict leaves the cache alone";
}

// Fault: an unreachable server leaving a logged-in session without its account.
TEST_F(UserHelpFlow, OfflineFallsBackToStoredAccount)
{
    QUserHelp help;
    loginByDevice(help);
    const QString nickname = config("user", "nickname").toString();
    QUser::Instance()->setUserInfo(QUserInfo());
    QUser::setServiceSettings("https://127.0.0.1:1/", server().caFile());

    QSignalSpy loginSignal(&help, &QUserHelp::signal_login);
    help.onRefreshUser();
    ASSERT_TRUE(loginSignal.wait(15000));
    EXPECT_EQ(loginSignal.first().first().toString(), nickname);
    EXPECT_EQ(QUser::Instance()->getUserInfo().getNickname(), nickname);
    EXPECT_TRUE(QUser::Instance()->isLogin());
}

// Fault: a failed avatar download kept the stand-in picture as the account's
// avatar for good, so the real one was never fetched again.
TEST_F(UserHelpFlow, FailedAvatarIsRetried)
{
    QUserHelp help;
    QUser::Instance()->login("unused");
    QValue data(Json::objectValue);
    data["uid"] = 4242;
    data["nickname"] = "n";
    data["avatar"] = (server().baseUrl() + "avatar/missing.png").toStdString();
    const QString path = CGlobal::getAvatarPath() + QStringLiteral("avatar_4242.png");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
        help.onHttpGetUserInfo(true, data, QString());
        ASSERT_TRUE(avatar.wait(10000));
        const QImage shown = avatar.first().first().value<QPixmap>().toImage();
        EXPECT_EQ(shown.size(), QSize(34, 34));
        EXPECT_GT(qAlpha(shown.pixel(17, 17)), 0) << "the default picture is shown";
        drainRequests();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(newRequestPaths().contains("GET /avatar/missing.png"));
    }
}

// Fault: an avatar download that arrived after another account had logged in
// overwrote that account's picture file and was shown as its avatar.
TEST_F(UserHelpFlow, LateAvatarKeepsToItsOwnAccount)
{
    QUserHelp help;
    QUser::Instance()->login("unused");
    const QString first = CGlobal::getAvatarPath() + QStringLiteral("avatar_5001.png");
    const QString second = CGlobal::getAvatarPath() + QStringLiteral("avatar_5002.png");
    QFile::remove(first);
    QImage secondPicture(8, 8, QImage::Format_ARGB32);
    secondPicture.fill(Qt::red);
    ASSERT_TRUE(secondPicture.save(second, "PNG"));
    QFile secondFile(second);
    ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
    const QByteArray secondBytes = secondFile.readAll();
    secondFile.close();

    QValue firstData(Json::objectValue);
    firstData["uid"] = 5001;
    firstData["nickname"] = "first";
    firstData["avatar"] = (server().baseUrl() + "avatar/default.png").toStdString();
    QValue secondData(Json::objectValue);
    secondData["uid"] = 5002;
    secondData["nickname"] = "second";
    QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
    // The first download's reply can only be delivered once events run,
    // after the second account has been logged in.
    help.onHttpGetUserInfo(true, firstData, QString());
    help.onHttpGetUserInfo(true, secondData, QString());
    ASSERT_EQ(avatar.count(), 1) << "the second account's saved picture";

    const auto secondBytesNow = [&] {
        QFile file(second);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(waitFor([&] { return QFile::exists(first) || secondBytesNow() != secondBytes; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(secondBytesNow(), secondBytes);
    EXPECT_FALSE(QImage(first).isNull()) << "the download is kept for its own account";
    EXPECT_EQ(avatar.count(), 1) << "the first account's picture is not shown";
    EXPECT_EQ(config("user", "avatar").toString(), second);
}

// Fault: an avatar download that arrived after logout was shown in the
// logged-out title bar.
TEST_F(UserHelpFlow, AvatarAfterLogoutIsNotShown)
{
    QUserHelp help;
    QUser::Instance()->login("unused");
    const QString path = CGlobal::getAvatarPath() + QStringLiteral("avatar_5003.png");
    QFile::remove(path);
    QValue data(Json::objectValue);
    data["uid"] = 5003;
    data["nickname"] = "leaving";
    data["avatar"] = (server().baseUrl() + "avatar/default.png").toStdString();
    QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
    // The reply can only be delivered once events run, after the logout.
    help.onHttpGetUserInfo(true, data, QString());
    help.logout();

    ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(avatar.count(), 0);
    EXPECT_FALSE(QImage(path).isNull()) << "the download is still kept for its account";
}

// Fault: a reply of the wrong shape crashing the helper or taken for success.
TEST_F(UserHelpFlow, MalformedRepliesChangeNothing)
{
    QUserHelp help;
    QSignalSpy loginSignal(&help, &QUserHelp::signal_login);
    QValue emptyToken(Json::objectValue);
    emptyToken["token"] = "";
    help.onHttpLoginByDevice(true, emptyToken, QString());
    EXPECT_FALSE(QUser::Instance()->isLogin());

    help.onHttpGetUserInfo(true, QValue("text"), QString()); // logged out: nothing to restore
    EXPECT_EQ(loginSignal.count(), 0);

    QValue badMethod(Json::objectValue);
    badMethod["scan_login_method"] = QValue(Json::arrayValue);
    help.onHttpGetProductInfo(true, badMethod, QString());
    help.onHttpGetProductInfo(true, QValue(7), QString());
    EXPECT_FALSE(config("package", "scan_method").isValid());
}

// Fault: the avatar was decoded whatever size its file stated (a small file
// can state a picture that takes gigabytes) and then saved, so every later
// start decoded it again.
TEST_F(UserHelpFlow, OversizeAvatarIsRefusedAndNeverSaved)
{
    testhttp::TestHttpServer pictures;
    ASSERT_TRUE(pictures.start()) << pictures.errorString();
    QUserHelp help;
    QUser::Instance()->login("unused");
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"too wide", pngOf(QCommonMethod::kMaxServerPictureSide + 1, 4)},
        {"too high", pngOf(4, QCommonMethod::kMaxServerPictureSide + 1)},
        {"no picture at all", "not a picture"},
    };
    int uid = 6001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = "/avatar_" + std::to_string(uid) + ".png";
        pictures.setRoute(route, testhttp::CannedResponse{200, c.bytes.toStdString(), "image/png"});
        const QString path = CGlobal::getAvatarPath() + QStringLiteral("avatar_%1.png").arg(uid);
        QFile::remove(path);
        QValue data(Json::objectValue);
        data["uid"] = uid++;
        data["nickname"] = "n";
        data["avatar"] = pictures.url(route);
        QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
        help.onHttpGetUserInfo(true, data, QString());
        ASSERT_TRUE(avatar.wait(10000));
        drainRequests();
        EXPECT_EQ(pictures.requests(route).size(), 1u);
        EXPECT_FALSE(QFile::exists(path)) << "a refused picture was saved";
    }
}

// Fault: an oversize picture that an earlier version had saved was decoded
// at every start, before anything was asked of the server.
TEST_F(UserHelpFlow, SavedOversizeAvatarIsNotDecodedAtStart)
{
    testhttp::TestHttpServer pictures;
    ASSERT_TRUE(pictures.start()) << pictures.errorString();
    const QByteArray good = pngOf(8, 8);
    pictures.setRoute("/good.png", testhttp::CannedResponse{200, good.toStdString(), "image/png"});
    QUserHelp help;
    QUser::Instance()->login("unused");
    const QString path = CGlobal::getAvatarPath() + QStringLiteral("avatar_6101.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngOf(QCommonMethod::kMaxServerPictureSide + 1, 4));
    }
    QValue data(Json::objectValue);
    data["uid"] = 6101;
    data["nickname"] = "n";
    data["avatar"] = pictures.url("/good.png");
    QSignalSpy avatar(&help, &QUserHelp::signal_avatar);
    help.onHttpGetUserInfo(true, data, QString());
    EXPECT_EQ(avatar.count(), 0) << "the saved oversize picture was shown";
    ASSERT_TRUE(waitFor([&] { return fileBytes(path) == good; })) << "the server's picture replaces it";
    ASSERT_TRUE(avatar.count() > 0 || avatar.wait(10000));
    EXPECT_EQ(avatar.first().first().value<QPixmap>().size(), QSize(34, 34));
}

} // namespace
