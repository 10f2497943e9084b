// The recommendation strip and an installer job against the real account
// server (development mode, plain HTTP on 127.0.0.1), through the account
// session's own requests.

#include "QAppImpl.h"
#include "QDtaProduct.h"
#include "QHttpClient.h"
#include "QRecommendItem.h"
#include "QRecommendWidget.h"
#include "QUser.h"
#include "RecommendFakes.h"

#include "JsonUtil.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace recommendtest;

namespace {

// Serves as the session's product name and also as the soft identity of the second job, which
// expects no download address.
const char kProduct[] = "torvane_win";

// Runs the account server program in a fresh temporary folder holding its seed, database and
// request log. start() must succeed before baseUrl() or log() return anything useful.
class AccountServerProcess
{
public:
    ~AccountServerProcess()
    {
        // Asks the server to stop, waits up to 10 s, then kills it and waits 5 s more. A stuck
        // server therefore cannot outlive the test or hold it up for long.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // The program with the given seed; false with a message when its
    // readiness line did not come.
    bool start(const QByteArray& seed, QString& error)
    {
        if (!m_dir.isValid()) {
            error = "no folder";
            return false;
        }
        // The whole seed must be written; a short write fails start() instead of starting the
        // server on truncated JSON.
        QFile file(m_dir.filePath("seed.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            error = "cannot write the seed";
            return false;
        }
        file.close();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the server choose a free port, so the real address is known only from its
        // first line of standard output.
        m_process.start(QStringLiteral(ACCOUNT_SERVER_PROGRAM),
                        {"--dev", "--port", "0", "--db", m_dir.filePath("account.db"), "--log",
                         m_dir.filePath("requests.log"), "--seed", m_dir.filePath("seed.json")});
        // Waits until a full line is readable or the process has exited. An exit without output
        // also fails, and the server's standard error becomes the message.
        if (!QTest::qWaitFor(
                [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                20000) ||
            !m_process.canReadLine()) {
            error = "no readiness line: " + QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith("listening ")) {
            error = "unexpected first line: " + line;
            return false;
        }
        m_baseUrl = line.mid(int(strlen("listening ")));
        return true;
    }

    const QString& baseUrl() const { return m_baseUrl; }

    // The request targets the server logged (query values of secrets hidden).
    QString log() const
    {
        QFile file(m_dir.filePath("requests.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
};

class RecommendServer : public ::testing::Test
{
protected:
    // The order matters. The file server starts first because its URL goes into the seed. The seed
    // then goes to the account server, and the session is pointed at that server's base URL. Fake
    // launchers replace the real starter, so no installer is actually executed.
    void SetUp() override
    {
        jsonx::registerMetaType();
        ASSERT_TRUE(m_files.start()) << m_files.errorString();
        m_files.setRoute("/carvo_inst.exe",
                         testhttp::CannedResponse{200, m_payload.toStdString(), "application/octet-stream"});
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(m_payload, QCryptographicHash::Sha256).toHex());
        // The development seed's recommendations, plus an installer for one of them.
        QByteArray seed = testenv::readFile(testenv::sourceDir() + "/server/dev-seed.json");
        Json::Value root;
        ASSERT_TRUE(jsonx::parse(seed, root));
        Json::Value update(Json::objectValue);
        update["soft_id"] = "carvo_zip";
        update["ver"] = "3.0.0.0";
        update["url"] = m_files.url("/carvo_inst.exe");
        update["updateDetails"] = "";
        update["force_upgrade"] = false;
        update["sha256"] = sha.toStdString();
        // The extra update entry gives carvo_zip a download URL on the local file server and the
        // SHA-256 of m_payload, so the job can fetch and verify it.
        root["updates"].append(update);
        QString error;
        ASSERT_TRUE(m_server.start(jsonx::toBytes(root), error)) << error.toStdString();

        QUser::setServiceSettings(m_server.baseUrl(), QString());
        QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, kProduct, "Torvane", "1.0.0"));
        QHttpClient::Instance()->start(1);
        m_launches = std::make_shared<LaunchRecord>();
        QAppImpl::setLauncherFactory(
            [record = m_launches] { return std::make_unique<FakeLauncher>(record); });
    }

    void TearDown() override
    {
        // Undoes the static settings from SetUp so later tests don't inherit this server, client
        // or launcher factory.
        QHttpClient::Instance()->close();
        QAppImpl::setLauncherFactory({});
        QUser::setServiceSettings(QString(), QString());
    }

    testhttp::TestHttpServer m_files;
    AccountServerProcess m_server;
    std::shared_ptr<LaunchRecord> m_launches;
    const QByteArray m_payload = QByteArray("installer bytes\n").repeated(1000);
};

// Fault: the strip not wired to the account session's request, or reading
// the server's reply other than the server writes it.
TEST_F(RecommendServer, StripShowsTheServersRecommendations)
{
    QWidget host;
    // The strip starts hidden, and the test waits for it to appear as the sign that the reply
    // arrived. On timeout the server's request log is printed.
    auto* strip = new QRecommendWidget(&host);
    ASSERT_TRUE(QTest::qWaitFor([strip] { return !strip->isHidden(); }, 15000))
        << m_server.log().toStdString();
    QStringList names;
    for (QRecommendItem* item : strip->findChildren<QRecommendItem*>()) {
        names << item->getRecommend().getName();
        EXPECT_TRUE(item->getRecommend().getDownMode());
    }
    EXPECT_EQ(names, (QStringList{"Lumio PDF", "Carvo Zip", "Nimbra Player"}));
    EXPECT_TRUE(m_server.log().contains("/api/product/recommend?"));
}

// Fault: the job not wired to the account session's update request, or the
// server's digest not the one the installer is checked against.
TEST_F(RecommendServer, JobFetchesVerifiesAndRunsTheServersInstaller)
{
    QAppImpl job("carvo_zip");
    // Clears any installer left by earlier runs, so the job must download and verify rather than
    // reuse a file.
    QFile::remove(job.getInstallerPath());
    QStringList events;
    QObject::connect(&job, &QAppImpl::signal_error,
                     [&](int code) { events << QString("error %1").arg(code); });
    QObject::connect(&job, &QAppImpl::signal_finished, [&](QObject*) { events << "finished"; });
    job.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("finished"); }, 15000))
        << m_server.log().toStdString();
    // Any error signal would appear before "finished", so this also proves no error was reported.
    EXPECT_EQ(events, QStringList{"finished"});
    EXPECT_EQ(testenv::readFile(job.getInstallerPath()), m_payload);
    ASSERT_EQ(m_launches->runs.size(), 1u);
    EXPECT_EQ(m_launches->runs[0].mid(1), QStringList{"/autostart"});
    EXPECT_EQ(m_launches->runBytes.at(0), m_payload) << "the verified installer's bytes ran";
    EXPECT_TRUE(m_server.log().contains("/api/config/update?"));

    // The development seed's own entry offers nothing to version 2.0.0.0.
    QAppImpl none(kProduct);
    events.clear();
    QObject::connect(&none, &QAppImpl::signal_error,
                     [&](int code) { events << QString("error %1").arg(code); });
    QObject::connect(&none, &QAppImpl::signal_finished, [&](QObject*) { events << "finished"; });
    none.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("finished"); }, 15000));
    EXPECT_EQ(events, (QStringList{QString("error %1").arg(QAppImpl::ErrorNoAddress), "finished"}));
    // The count stays at one from the first job, so the job without an address started no
    // installer.
    EXPECT_EQ(m_launches->runs.size(), 1u);
}

} // namespace
