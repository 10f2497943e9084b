// The run command after its build (scripts/run-built.sh), run twice as a user
// does: the second run hands over to the tool of the first and ends, and
// changes nothing under the first.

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

// Catches a run tree whose settings send the WeChat login to the public
// service instead of the run's server; and a second run that rewrites the
// running server's development key with its own (a server that stops with
// it): the running server then refuses the file's key, and the outbox and
// the QR confirmation of the running session are locked. A run after the
// first has ended finds the first one's database (build/account-dev/)
// again: accounts stay.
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
