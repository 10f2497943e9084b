// The plain functions for hosts without Qt, called by a host program of that
// kind (ExportsHost.cpp) in a child process, against the account server on
// 127.0.0.1. The child loads a copy of libVestra.so from a folder of this
// test process, beside which lie common.ini (naming the server) and the
// translations; it shares this process's HOME, XDG folders and machine root.

#include "AccountServer.h"

#include "CGlobal.h"
#include "QDtaProduct.h"
#include "QHttpClient.h"
#include "QTokenCache.h"
#include "QUser.h"
#include "Process.h"
#include "Registry.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using usertest::AccountServer;
using usertest::ReplyCatcher;

// The host program's name is its application name: Vestra's folders in the
// child are named after it.
const QString kHostName = QStringLiteral("vestra_exports_host");
const char kProductLine[] = "product\t29\ttorvane_win\tTorvane\t3.1.0";
const QString kProductInfoPath = QStringLiteral("/api/product/info/torvane_win/");
const QString kUserInfoPath = QStringLiteral("/api/mem_profile");
const QString kUpdatePath = QStringLiteral("/api/config/update");
const QString kOnlinePath = QStringLiteral("/api/report/online");
constexpr int kAnswerWaitMs = 20000;
constexpr int kConditionWaitMs = 10000;

// A German translation of one text, for the language folder.
const char kTranslation[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Probe</name>
    <message>
        <source>Hello</source>
        <translation>Hallo</translation>
    </message>
</context>
</TS>
)";

bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kConditionWaitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The host program in a child process, spoken to line by line.
class Host
{
public:
    ~Host()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString& library, const QString& workDir)
    {
        m_process.setWorkingDirectory(workDir);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(EXPORTS_HOST_PROGRAM), {library});
        return m_process.waitForStarted(kAnswerWaitMs);
    }

    void send(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        m_process.waitForBytesWritten(kAnswerWaitMs);
    }

    // The answer line, or a text that says why none came.
    QString call(const QString& command)
    {
        send(command);
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning) {
                return QStringLiteral("<host ended: %1>").arg(errors());
            }
            if (timer.elapsed() > kAnswerWaitMs) {
                return QStringLiteral("<no answer to %1>").arg(command);
            }
            m_process.waitForReadyRead(50);
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    std::string ask(const QString& command) { return call(command).toStdString(); }

    // Lets the host run Qt's events until the condition holds (bounded).
    bool pumpUntil(const std::function<bool()>& condition)
    {
        send(QStringLiteral("pump"));
        const bool held = waitFor(condition);
        const QString stopped = call(QStringLiteral("stop"));
        return held && stopped == QLatin1String("pumped");
    }

    // Repeats the command, letting Qt's events run in between, until it
    // answers as expected (bounded).
    bool answersInTime(const QString& command, const QString& expected)
    {
        QElapsedTimer timer;
        timer.start();
        while (call(command) != expected) {
            if (timer.elapsed() > kConditionWaitMs ||
                call(QStringLiteral("events\t20")) != QLatin1String("done")) {
                return false;
            }
        }
        return true;
    }

    // "quit": the exit code, -1 when the host did not end normally in time.
    int quit()
    {
        call(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kAnswerWaitMs) || m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return m_process.exitCode();
    }

    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// An account of the server: the token of a device login and what the server
// says of the account.
struct Account
{
    QString token;
    int id = 0;
    int regType = 0;
    QString nickname;
};

class ExportsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<AccountServer>();
        if (!s_server->start(s_setupError)) {
            s_server.reset();
            return;
        }
        if (!makeBinFolder(s_setupError) || !deviceLogin(s_setupError)) {
            s_server.reset();
        }
    }

    static void TearDownTestSuite()
    {
        QHttpClient::Instance()->close();
        QUser::Instance()->shutdown();
        s_server.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server) << s_setupError.toStdString();
        // Every case starts without the child's per-user files.
        QDir(appDataPath()).removeRecursively();
        m_seen = s_server->loggedRequests().size();
    }

    // libVestra.so, common.ini naming the server, and language/: the folder
    // that the child's Vestra takes for the one beside the programs.
    static bool makeBinFolder(QString& error)
    {
        s_bin = testenv::root() + QStringLiteral("/bin");
        QDir().mkpath(s_bin + QStringLiteral("/language/Sorvik_x"));
        s_library = s_bin + QStringLiteral("/libVestra.so");
        if (!QFile::copy(testenv::binDir() + QStringLiteral("/libVestra.so"), s_library)) {
            error = QStringLiteral("cannot copy libVestra.so");
            return false;
        }
        QFile common(s_bin + QStringLiteral("/common.ini"));
        if (!common.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write common.ini");
            return false;
        }
        common.write(QStringLiteral("[service]\napi_base=%1\nca_file=%2\n")
                         .arg(s_server->baseUrl(), s_server->caFile())
                         .toUtf8());
        common.close();

        const QString ts = s_bin + QStringLiteral("/probe_de.ts");
        QFile tsFile(ts);
        if (!tsFile.open(QIODevice::WriteOnly) || tsFile.write(kTranslation) < 0) {
            error = QStringLiteral("cannot write the translation source");
            return false;
        }
        tsFile.close();
        QString lrelease = QStandardPaths::findExecutable("lrelease", {"/usr/lib/qt5/bin"});
        if (lrelease.isEmpty()) {
            lrelease = QStandardPaths::findExecutable("lrelease");
        }
        const QString qm = s_bin + QStringLiteral("/language/Sorvik_de.qm");
        const plat::ProgramResult made = plat::runProgram(lrelease, {"-silent", ts, "-qm", qm}, 30000);
        // The same translation once more where only a code that leaves the
        // language folder would find it.
        if (lrelease.isEmpty() || !made.finished || made.exitCode != 0 ||
            !QFile::copy(qm, s_bin + QStringLiteral("/outside.qm")) ||
            !QFile::copy(qm, s_bin + QStringLiteral("/language/Sorvik.qm"))) {
            error = QStringLiteral("lrelease (qttools5-dev-tools) could not make the translation");
            return false;
        }
        return true;
    }

    // A device login and the account's values, through this process's own
    // session (Vestra's classes, as a Qt host uses them).
    static bool deviceLogin(QString& error)
    {
        QUser::setServiceSettings(s_server->baseUrl(), s_server->caFile());
        QHttpClient::Instance()->start(1);
        QUser& user = *QUser::Instance();
        user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
        ReplyCatcher login;
        user.httpLoginByDevice(&login, SLOT(onReply(bool, const QValue&, const QString&)));
        if (!waitFor([&] { return login.count > 0; }) || !login.ok) {
            error = QStringLiteral("device login failed: ") + login.message;
            return false;
        }
        s_account.token = jsonx::asQString(login.data["token"]);
        user.login(s_account.token);
        ReplyCatcher info;
        user.httpGetUserInfo(&info, SLOT(onReply(bool, const QValue&, const QString&)));
        if (!waitFor([&] { return info.count > 0; }) || !info.ok) {
            error = QStringLiteral("user information failed: ") + info.message;
            return false;
        }
        const QUserInfo account(info.data);
        s_account.id = account.getId();
        s_account.regType = account.getRegType();
        s_account.nickname = account.getNickname();
        user.logout();
        return !s_account.token.isEmpty() && s_account.id != 0;
    }

    static QString appDataPath()
    {
        CGlobal::load(kHostName);
        const QString path = CGlobal::getAppDataPath();
        CGlobal::release();
        return path;
    }

    static QString configPath() { return appDataPath() + QStringLiteral("config.ini"); }

    static QVariant config(const QString& key)
    {
        QSettings settings(configPath(), QSettings::IniFormat);
        return settings.value(key);
    }

    // The child's stored account values and its token cache, as a login
    // through QUserHelp leaves them; the path of the cache file.
    static QString writeTokenCache(const QString& token)
    {
        CGlobal::load(kHostName);
        {
            QSettings settings(CGlobal::getConfigPath(), QSettings::IniFormat);
            settings.setValue("user/user_id", s_account.id);
            settings.setValue("user/reg_type", s_account.regType);
            settings.setValue("user/nickname", s_account.nickname);
        }
        QTokenCache cache;
        QString path;
        QString key;
        const bool saved = cache.saveToken(token) && cache.getCacheTokenPath(path, key);
        CGlobal::release();
        return saved ? path : QString();
    }

    // Paths of the API requests that the server logged since the case began.
    QStringList newRequestPaths() const
    {
        const std::vector<usertest::LoggedRequest> all = s_server->loggedRequests();
        QStringList paths;
        for (size_t i = m_seen; i < all.size(); ++i) {
            paths << all[i].path();
        }
        return paths;
    }

    bool serverGot(const QString& path) const { return newRequestPaths().contains(path); }

    static std::unique_ptr<AccountServer> s_server;
    static QString s_setupError;
    static QString s_bin;
    static QString s_library;
    static Account s_account;
    size_t m_seen = 0;
};

std::unique_ptr<AccountServer> ExportsTest::s_server;
QString ExportsTest::s_setupError;
QString ExportsTest::s_bin;
QString ExportsTest::s_library;
Account ExportsTest::s_account;

// Catches: forwarders that reach a null orchestration object (a crash), or
// that make the application object, before UI_Load; the session's own
// answers that need no UI_Load.
TEST_F(ExportsTest, BeforeLoadNothingHappens)
{
    Host host;
    ASSERT_TRUE(host.start(s_library, s_bin));
    const struct
    {
        const char* command;
        const char* expected;
    } steps[] = {
        {"islogin", "false"},
        {"login", "false"},
        {"prelogin", "false"},
        {"userid", "0"},
        {"logout", "done"},
        {"language\tde", "done"},
        {"translate\tProbe\tHello", "Hello"},
        {"checkupdate\t1", "done"},
        {"about", "done"},
        {"customer\t10\t10", "done"},
        {"user\t10\t10", "done"},
        {"windows", "none"},
        {"events\t10", "done"},
        {"hasapp", "false"},
        {"load", "done"},
        {"hasapp", "true"},
        {"unload", "done"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(host.ask(step.command), step.expected) << step.command;
    }
    EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
}

// Catches: a cached session not resumed, or resumed without asking the
// server; a rejected token that leaves the host logged in; a missing cache
// that logs in anyway or skips the product information.
TEST_F(ExportsTest, PreLoginResumesTheCachedSession)
{
    const struct
    {
        const char* name;
        bool cache;
        const char* token; // null: the token of the device login
        const char* preLogin;
        bool accepted; // logged in once the server answered
    } cases[] = {
        {"valid cached token", true, nullptr, "true", true},
        {"token the server rejects", true, "not-a-token", "true", false},
        {"no cache file", false, nullptr, "false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.cache) {
            ASSERT_FALSE(writeTokenCache(c.token ? QString::fromLatin1(c.token) : s_account.token).isEmpty());
        }
        Host host;
        ASSERT_TRUE(host.start(s_library, s_bin));
        EXPECT_EQ(host.ask("load"), "done");
        EXPECT_EQ(host.ask(kProductLine), "done");
        EXPECT_EQ(host.ask("prelogin"), c.preLogin);
        // The product information follows every resume attempt; with a
        // cache the server is asked for the account first.
        EXPECT_TRUE(host.pumpUntil([&] { return serverGot(kProductInfoPath); }))
            << newRequestPaths().join(' ').toStdString();
        EXPECT_EQ(serverGot(kUserInfoPath), c.cache);
        if (c.accepted) {
            // The account's answer stores the avatar's place.
            EXPECT_TRUE(host.pumpUntil([&] { return config("user/avatar").isValid(); }));
        }
        EXPECT_TRUE(host.answersInTime("islogin", c.accepted ? "true" : "false"));
        EXPECT_EQ(host.ask("unload"), "done");
        EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
    }
}

// Catches: the daily online report sent without a product identity (it would
// use up the day for nothing), and one never sent when the product was set.
TEST_F(ExportsTest, OnlineReportNeedsAProduct)
{
    for (const bool productFirst : {true, false}) {
        SCOPED_TRACE(productFirst ? "product before UI_Load" : "no product at UI_Load");
        SetUp();
        Host host;
        ASSERT_TRUE(host.start(s_library, s_bin));
        if (productFirst) {
            EXPECT_EQ(host.ask(kProductLine), "done");
        }
        EXPECT_EQ(host.ask("load"), "done");
        EXPECT_EQ(host.ask(kProductLine), "done");
        // The product information goes out 500 ms after the resume attempt,
        // long after anything that the construction queued.
        EXPECT_EQ(host.ask("prelogin"), "false");
        EXPECT_TRUE(host.pumpUntil(
            [&] { return serverGot(kProductInfoPath) && (!productFirst || serverGot(kOnlinePath)); }));
        EXPECT_EQ(host.ask("unload"), "done");
        EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
        EXPECT_EQ(serverGot(kOnlinePath), productFirst) << newRequestPaths().join(' ').toStdString();
        EXPECT_EQ(config("common/online").isValid(), productFirst);
    }
}

// Catches: a missing translation file that drops the texts installed before;
// Qt's search that takes a shorter file name for the missing one; a code
// that reaches a file outside the language folder.
TEST_F(ExportsTest, SetLanguage)
{
    const struct
    {
        std::vector<const char*> codes;
        const char* text;
    } cases[] = {
        {{}, "Hello"},
        {{"de"}, "Hallo"},
        {{"fr"}, "Hello"},
        {{"de", "fr"}, "Hallo"},
        {{"de_AT"}, "Hello"},
        {{""}, "Hello"},
        {{"x/../../outside"}, "Hello"},
    };
    for (const auto& c : cases) {
        Host host;
        ASSERT_TRUE(host.start(s_library, s_bin));
        EXPECT_EQ(host.ask("load"), "done");
        QString trace;
        for (const char* code : c.codes) {
            EXPECT_EQ(host.ask(QStringLiteral("language\t") + code), "done");
            trace += QString::fromLatin1(code) + QLatin1Char(' ');
        }
        EXPECT_EQ(host.ask("translate\tProbe\tHello"), c.text) << "codes: " << trace.toStdString();
        EXPECT_EQ(host.ask("unload"), "done");
        EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
    }
}

// Catches: a logout that keeps the session, the stored account values or
// the cache file; one that does nothing when nobody is logged in.
TEST_F(ExportsTest, LogoutForgetsTheAccount)
{
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "logged out");
        SetUp();
        const QString cacheFile = writeTokenCache(s_account.token);
        ASSERT_FALSE(cacheFile.isEmpty());
        Host host;
        ASSERT_TRUE(host.start(s_library, s_bin));
        EXPECT_EQ(host.ask("load"), "done");
        if (loggedIn) {
            EXPECT_EQ(host.ask(kProductLine), "done");
            EXPECT_EQ(host.ask("prelogin"), "true");
            EXPECT_TRUE(host.pumpUntil([&] { return config("user/avatar").isValid(); }));
            EXPECT_EQ(host.ask("islogin"), "true");
        }
        EXPECT_EQ(host.ask("logout"), "done");
        EXPECT_EQ(host.ask("islogin"), "false");
        EXPECT_EQ(config("user/user_id").toInt(), 0);
        EXPECT_EQ(config("user/nickname").toString(), QString());
        // The product names the file: without it the logout removes another.
        EXPECT_EQ(QFileInfo::exists(cacheFile), !loggedIn);
        EXPECT_EQ(host.ask("unload"), "done");
        EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
    }
}

// Catches: an update check that never reaches the server, or that shows a
// window when an automatic check finds nothing; an account popup that is not
// shown, or not with its top edge centred on the point given.
TEST_F(ExportsTest, UpdateCheckAndAccountPopup)
{
    Host host;
    ASSERT_TRUE(host.start(s_library, s_bin));
    EXPECT_EQ(host.ask("load"), "done");
    EXPECT_EQ(host.ask(kProductLine), "done");
    EXPECT_EQ(host.ask("checkupdate\t0"), "done");
    EXPECT_TRUE(host.pumpUntil([&] { return serverGot(kUpdatePath); }));
    EXPECT_EQ(host.ask("events\t50"), "done");
    EXPECT_EQ(host.ask("windows"), "none");

    EXPECT_EQ(host.ask("user\t500\t300"), "done");
    const QStringList frame = host.call("windows").split(QLatin1Char(' '));
    ASSERT_EQ(frame.size(), 4) << frame.join(' ').toStdString();
    EXPECT_EQ(frame[0].toInt() + frame[2].toInt() / 2, 500) << frame.join(' ').toStdString();
    EXPECT_EQ(frame[1].toInt(), 300);
    EXPECT_EQ(host.ask("unload"), "done");
    EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
}

// Catches: a reply that arrived after UI_Unload still reached its receiver
// and opened the update box inside UI_ProcessEvents, which then never
// returned to the host.
TEST_F(ExportsTest, ReplyAfterUnloadOpensNothing)
{
    Host host;
    ASSERT_TRUE(host.start(s_library, s_bin));
    EXPECT_EQ(host.ask("load"), "done");
    EXPECT_EQ(host.ask(kProductLine), "done");
    // A manual check shows a box whatever the answer.
    EXPECT_EQ(host.ask("checkupdate\t1"), "done");
    EXPECT_EQ(host.ask("unload"), "done");
    EXPECT_TRUE(serverGot(kUpdatePath)) << "the request went out before the unload";
    EXPECT_EQ(host.ask("events\t300"), "done");
    EXPECT_EQ(host.ask("windows"), "none");
    EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
}

// Catches: a user id that is not the device's shared one; forwarders that
// use the stopped HTTP client and released settings after UI_Unload; a
// second UI_Load that makes a second application object.
TEST_F(ExportsTest, LifecycleAndUserId)
{
    for (const char* key : {"HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node", "HKEY_CURRENT_USER\\SOFTWARE"}) {
        const auto registry = plat::openRegistry(QString::fromLatin1(key));
        registry->setValue("broskglobal/userId", 4242);
        registry->sync();
        ASSERT_EQ(registry->status(), QSettings::NoError);
    }
    // A cached session that a forwarder used after UI_Unload would resume.
    ASSERT_FALSE(writeTokenCache(s_account.token).isEmpty());
    Host host;
    ASSERT_TRUE(host.start(s_library, s_bin));
    const struct
    {
        const char* command;
        const char* expected;
    } steps[] = {
        {"userid", "0"},        {"load", "done"},   {"load", "done"},   {"hasapp", "true"},
        {kProductLine, "done"}, {"userid", "4242"}, {"unload", "done"}, {"prelogin", "false"},
        {"login", "false"},     {"logout", "done"}, {"userid", "4242"}, {"unload", "done"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(host.ask(step.command), step.expected) << step.command;
    }
    EXPECT_EQ(host.quit(), 0) << host.errors().toStdString();
    EXPECT_TRUE(newRequestPaths().isEmpty()) << newRequestPaths().join(' ').toStdString();
}

} // namespace
