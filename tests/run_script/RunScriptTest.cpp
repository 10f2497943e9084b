// The run command: its dependency step (scripts/deps.sh) against a built
// tree, offline; and the part after its build (scripts/run-built.sh), run
// twice as a user does: the second run hands over to the tool of the first
// and ends, and changes nothing under the first.

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kStartMs = 90000;
constexpr int kEndMs = 30000;

// A build folder of the test's own, as scripts/run.sh leaves it: a copy of
// the install tree and the account server's program. The runs put their
// trees, the CA and the server's files beside them.
bool makeBuildFolder(const QString& build, QString& error)
{
    QDir().mkpath(build + QStringLiteral("/server"));
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), QStringLiteral(TORVANE_DIST_TREE), build + QStringLiteral("/dist")});
    if (!copy.waitForFinished(60000) || copy.exitCode() != 0) {
        error = QStringLiteral("cannot copy the install tree: ") +
                QString::fromLocal8Bit(copy.readAllStandardError());
        return false;
    }
    if (!QFile::link(QStringLiteral(ACCOUNT_SERVER_PROGRAM),
                     build + QStringLiteral("/server/account_server"))) {
        error = QStringLiteral("cannot link the account server");
        return false;
    }
    return true;
}

// One run of the script; what it says goes to a file, which the test reads.
class ScriptRun
{
public:
    ScriptRun(const QString& build, const QString& name)
        : m_log(testenv::root() + QLatin1Char('/') + name + ".txt")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_BUILD_DIR"), build);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_log);
        m_process.start(testenv::sourceDir() + QStringLiteral("/scripts/run-built.sh"), QStringList());
    }

    ~ScriptRun() { stop(); }

    // Waits for the line that names this run's server and the file of its
    // development key.
    bool waitForServer()
    {
        static const QRegularExpression line(QStringLiteral("account server at (\\S+) .*X-Dev-Key: (.+)\\)$"),
                                             QRegularExpression::MultilineOption);
        const bool ended = QTest::qWaitFor(
            [&] {
                const QRegularExpressionMatch match = line.match(QString::fromUtf8(testenv::readFile(m_log)));
                if (match.hasMatch()) {
                    m_baseUrl = match.captured(1);
                    m_keyFile = match.captured(2);
                }
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            kStartMs);
        return ended && !m_baseUrl.isEmpty();
    }

    bool waitForEnd(int ms)
    {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
    }

    // SIGTERM, as Ctrl+C in a terminal would end it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!waitForEnd(kEndMs)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QString said() const { return QString::fromUtf8(testenv::readFile(m_log)); }
    const QString& baseUrl() const { return m_baseUrl; }
    const QString& keyFile() const { return m_keyFile; }

private:
    QProcess m_process;
    QString m_log;
    QString m_baseUrl;
    QString m_keyFile;
};

// The HTTP status of a development endpoint asked with the key from the
// file; 0 when no answer came.
int devStatus(const QString& baseUrl, const QString& path, const QString& keyFile, const QString& caFile)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(baseUrl + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(ssl);
    request.setRawHeader("X-Dev-Key", testenv::readFile(keyFile).trimmed());
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) {
        return 0;
    }
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The player's files as the build leaves them, and how a case changes them.
enum class Player {
    None,
    Intact,
    OneByteChanged,
    WasmMissing,
};

// Puts the install tree's player files into `dir`, changed as asked.
bool placePlayer(const QString& dir, Player player)
{
    if (player == Player::None) {
        return true;
    }
    const QDir built(QStringLiteral(TORVANE_DIST_TREE) + QStringLiteral("/bin/player"));
    const QStringList names = built.entryList(QDir::Files);
    if (names.isEmpty() || !QDir().mkpath(dir)) {
        return false;
    }
    for (const QString& name : names) {
        if (player == Player::WasmMissing && name.endsWith(QLatin1String(".wasm"))) {
            continue;
        }
        if (!QFile::copy(built.filePath(name), dir + QLatin1Char('/') + name)) {
            return false;
        }
    }
    if (player == Player::OneByteChanged) {
        const QString loader = dir + QStringLiteral("/ruffle.js");
        QByteArray bytes = testenv::readFile(loader);
        if (bytes.isEmpty()) {
            return false;
        }
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 1);
        return testenv::writeFile(loader, bytes);
    }
    return true;
}

// Catches a run command that goes to the npm registry although the built
// tree (or the cache) holds the pinned player: with a new HOME and no
// registry it stopped ("npm could not fetch"); a changed or missing player
// file taken as good; and a fetch of the player that says nothing. npm is a
// stand-in that notes its call and fails, the registry an address where
// nothing listens.
TEST(RunScript, DependenciesOfABuiltTreeNeedNoRegistry)
{
    const QString lock = QString::fromUtf8(testenv::readFile(testenv::sourceDir() + "/cmake/ruffle.lock"));
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("^version=(\\S+)$"), QRegularExpression::MultilineOption)
            .match(lock);
    ASSERT_TRUE(version.hasMatch());
    const QString fetchLine =
        QStringLiteral("deps.sh: fetching the stand-in Flash player @ruffle-rs/ruffle@") +
        version.captured(1);
    const struct
    {
        const char* name;
        Player built;
        Player cached;
        bool npmAsked; // and the fetch said so on the terminal
        int exitCode;
    } cases[] = {
        {"built tree, no cache", Player::Intact, Player::None, false, 0},
        {"built tree with a changed file, no cache", Player::OneByteChanged, Player::None, true, 1},
        {"built tree without its WebAssembly, no cache", Player::WasmMissing, Player::None, true, 1},
        {"built tree with a changed file, cache", Player::OneByteChanged, Player::Intact, false, 0},
        {"nothing built, cache", Player::None, Player::Intact, false, 0},
        {"nothing built, cache with a changed file", Player::None, Player::OneByteChanged, true, 1},
        {"nothing built, no cache", Player::None, Player::None, true, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testenv::root() + QStringLiteral("/deps-%1").arg(++index);
        const QString build = dir + QStringLiteral("/build");
        const QString home = dir + QStringLiteral("/home");
        const QString tools = dir + QStringLiteral("/tools");
        const QString npmCalls = dir + QStringLiteral("/npm-calls.txt");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(tools));
        ASSERT_TRUE(placePlayer(build + QStringLiteral("/dist/bin/player"), c.built));
        ASSERT_TRUE(
            placePlayer(home + QStringLiteral("/.cache/torvane/ruffle-") + version.captured(1), c.cached));
        const QString npm = tools + QStringLiteral("/npm");
        ASSERT_TRUE(
            testenv::writeFile(npm, "#!/bin/sh\necho \"$*\" >> '" + npmCalls.toUtf8() + "'\nexit 1\n"));
        ASSERT_TRUE(QFile::setPermissions(npm, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("TORVANE_BUILD_DIR"), build);
        env.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("npm_config_registry"), QStringLiteral("http://127.0.0.1:1/"));
        QProcess deps;
        deps.setProcessEnvironment(env);
        deps.setProcessChannelMode(QProcess::MergedChannels);
        deps.start(testenv::sourceDir() + QStringLiteral("/scripts/deps.sh"), QStringList());
        ASSERT_TRUE(deps.waitForFinished(60000));
        const QString said = QString::fromUtf8(deps.readAll());

        EXPECT_EQ(deps.exitCode(), c.exitCode) << said.toStdString();
        EXPECT_EQ(QFileInfo::exists(npmCalls), c.npmAsked) << said.toStdString();
        EXPECT_EQ(said.contains(fetchLine), c.npmAsked) << said.toStdString();
    }
}

// Catches a run tree whose settings send the WeChat login to the public
// service instead of the run's server; and a second run that rewrites the
// running server's development key with its own (a server that stops with
// it): the running server then refuses the file's key, and the outbox and
// the QR confirmation of the running session are locked; and a second run
// that ends without a word on the terminal. A run after the first has ended
// finds the first one's database (build/account-dev/) again: accounts stay.
TEST(RunScript, SecondRunChangesNothingUnderTheFirst)
{
    const QString build = testenv::root() + QStringLiteral("/build");
    QString error;
    ASSERT_TRUE(makeBuildFolder(build, error)) << error.toStdString();
    const QString caFile = build + QStringLiteral("/dev-ca/ca.pem");
    const QString toolSocket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/torvane_win");

    ScriptRun first(build, QStringLiteral("first"));
    ASSERT_TRUE(first.waitForServer()) << first.said().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(toolSocket); }, kStartMs))
        << "the first run's tool never listened for later starts\n"
        << first.said().toStdString();
    ASSERT_EQ(devStatus(first.baseUrl(), QStringLiteral("dev/sms/outbox"), first.keyFile(), caFile), 200);
    // The login dialogs of the run reach the server's stand-in WeChat page:
    // without it the WeChat dialog waits for the public one's page forever.
    const QSettings settings(QStringLiteral("%1/run/%2/bin/common.ini").arg(build).arg(first.pid()),
                             QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("service/wechat_base")).toString().toStdString(),
              (first.baseUrl() + QStringLiteral("dev/wx")).toStdString());

    ScriptRun second(build, QStringLiteral("second"));
    ASSERT_TRUE(second.waitForServer()) << second.said().toStdString();
    ASSERT_TRUE(second.waitForEnd(kStartMs)) << "the second run did not hand over and end";
    EXPECT_EQ(second.exitCode(), 0) << second.said().toStdString();
    const QString notice =
        QStringLiteral("The repair tool is already running; its window was brought to the front");
    EXPECT_EQ(second.said().split(QLatin1Char('\n')).count(notice), 1)
        << "the second run says on the terminal that it handed over\n"
        << second.said().toStdString();
    EXPECT_NE(second.baseUrl(), first.baseUrl());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("%1/run/%2").arg(build).arg(second.pid())))
        << "the second run's tree is removed when it ends";

    EXPECT_EQ(devStatus(first.baseUrl(), QStringLiteral("dev/sms/outbox"), first.keyFile(), caFile), 200)
        << "the first run's key file no longer opens its server's outbox";

    first.stop();
    ASSERT_FALSE(QFileInfo::exists(toolSocket)) << "the first run's tool has ended";
    ScriptRun third(build, QStringLiteral("third"));
    ASSERT_TRUE(third.waitForServer()) << third.said().toStdString();
    // Stopped before its launcher has started, a run would still start it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(toolSocket); }, kStartMs));
    EXPECT_EQ(third.keyFile(), first.keyFile()) << "a run after the first one ended uses its database again";
    third.stop();
    EXPECT_TRUE(
        QDir(build + QStringLiteral("/run")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "every run's tree is removed when it ends";
}

} // namespace
