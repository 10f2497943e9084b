// QAppImpl and QAppManager: which step a job takes (launch, run the
// installer, download first, ask the web API), what it reports, and what it
// refuses (unverified installers, unusable soft identities, two jobs on one
// file, hanging destructors).

#include "QAppImpl.h"
#include "QAppManager.h"
#include "RecommendFakes.h"

#include "JsonUtil.h"
#include "Registry.h"
#include "TestHttpServer.h"
#include "UserPaths.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace recommendtest;
using testhttp::CannedResponse;
using testhttp::TestHttpServer;

namespace {

const char kWowKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kSoftId[] = "carvo_zip";

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

void setExePath(const char* key, const QString& softId, const QString& value)
{
    const auto registry = plat::openRegistry(key);
    registry->setValue(softId + "/ExePath", value);
    registry->sync();
}

// A reply of the update request.
Json::Value versionReply(const QString& url, const QString& sha256)
{
    Json::Value data(Json::objectValue);
    data["ver"] = "3.0.0.0";
    data["url"] = url.toStdString();
    data["sha256"] = sha256.toStdString();
    return data;
}

// A job's signals, in order: "progress 100/100", "error 404", "finished".
class JobLog : public QObject
{
public:
    explicit JobLog(QAppImpl* job)
    {
        connect(job, &QAppImpl::signal_progress, this, [this](qlonglong received, qlonglong total) {
            events << QStringLiteral("progress %1/%2").arg(received).arg(total);
        });
        connect(job, &QAppImpl::signal_error, this,
                [this](int code) { events << QStringLiteral("error %1").arg(code); });
        connect(job, &QAppImpl::signal_finished, this, [this](QObject*) {
            events << QStringLiteral("finished");
            ++finished;
        });
    }

    bool waitFinished()
    {
        return QTest::qWaitFor([this] { return finished > 0; }, 15000);
    }
    // The events without the download's own progress reports.
    QStringList outcome() const
    {
        QStringList out;
        for (const QString& event : events) {
            if (!event.startsWith("progress") || event == "progress 100/100") {
                out << event;
            }
        }
        return out;
    }

    QStringList events;
    int finished = 0;
};

class AppInstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        jsonx::registerMetaType();
        QFile::remove(plat::registryFilePath(kWowKey));
        QFile::remove(plat::registryFilePath(kKey));
        m_launches = std::make_shared<LaunchRecord>();
        QAppImpl::setLauncherFactory(
            [record = m_launches] { return std::make_unique<FakeLauncher>(record); });
        QAppImpl::setVersionQuery(
            [this](const std::map<QString, QString>& params, const QObject* receiver, const char* slot) {
                m_queries.push_back(Query{params, const_cast<QObject*>(receiver), QByteArray(slot)});
                if (m_answer) {
                    replyTo(const_cast<QObject*>(receiver), slot, m_answerOk, m_answerData, m_answerMsg);
                }
            });
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        m_server.setRoute("/inst.exe",
                          CannedResponse{200, m_payload.toStdString(), "application/octet-stream"});
        m_installer = QAppImpl(kSoftId).getInstallerPath();
        QFile::remove(m_installer);
        QFile::remove(m_installer + ".tmp");
    }

    void TearDown() override
    {
        QAppImpl::setLauncherFactory({});
        QAppImpl::setVersionQuery({});
        QAppImpl::setElevateInstallers(false);
    }

    void answer(bool ok, const Json::Value& data, const QString& msg = QString())
    {
        m_answer = true;
        m_answerOk = ok;
        m_answerData = data;
        m_answerMsg = msg;
    }

    QString installerUrl() const { return qs(m_server.url("/inst.exe")); }

    // Runs a job for the verified installer already in the download folder
    // until it ends; the events it reported, none when it never ended.
    QStringList runPresentInstaller()
    {
        writeFile(m_installer, m_payload);
        answer(true, versionReply(QString(), sha256Of(m_payload)));
        QAppImpl job(kSoftId);
        JobLog log(&job);
        job.start();
        return log.waitFinished() ? log.events : QStringList();
    }

    // Run `index` started a private, executable copy of the verified payload
    // (not the file in the download folder) with the arguments, and the copy
    // is gone once the job has ended.
    void expectVerifiedCopyRan(size_t index, const QStringList& arguments)
    {
        const QStringList& run = m_launches->runs.at(index);
        const QString copy = run.size() > 2 ? run[1] : run[0];
        EXPECT_EQ(run.mid(1), arguments);
        EXPECT_NE(copy, m_installer);
        EXPECT_EQ(QFileInfo(copy).fileName(), QFileInfo(m_installer).fileName());
        EXPECT_EQ(m_launches->runBytes.at(index), m_payload);
        EXPECT_TRUE(m_launches->runExecutable.at(index));
        EXPECT_FALSE(QFileInfo::exists(copy));
    }

    TestHttpServer m_server;
    std::shared_ptr<LaunchRecord> m_launches;
    std::vector<Query> m_queries;
    bool m_answer = false;
    bool m_answerOk = false;
    Json::Value m_answerData;
    QString m_answerMsg;
    const QByteArray m_payload = QByteArray("#!/bin/sh\nexit 0\n").repeated(300);
    QString m_installer;
};

// Fault: the installer's name not built from the download folder and the
// soft identity, or the temporary file not beside it.
TEST_F(AppInstaller, FilesLiveInTheDownloadFolder)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_EQ(m_installer, folder + "/carvo_zip_inst.exe");
    EXPECT_EQ(QAppImpl(kSoftId, "https://x/").getTempPath(), folder + "/carvo_zip_inst.exe.tmp");
}

struct InstalledCase
{
    const char* name;
    const char* wowValue;   // %1: the program folder; nullptr: no value
    const char* plainValue; // likewise
    const char* launched;   // %1 likewise; nullptr: nothing launched, the API is asked
};

class InstalledProgram : public AppInstaller, public ::testing::WithParamInterface<InstalledCase>
{
};

// Fault: quotes kept in the recorded path, the wrong key preferred, a
// recorded path that is no executable file started, or the download folder
// and the web API touched when the program is installed.
TEST_P(InstalledProgram, LaunchesOnlyAnInstalledExecutable)
{
    const QString folder = QDir::tempPath() + "/Program Files/Carvo Zip";
    writeFile(folder + "/carvo", "#!/bin/sh\n", true);
    writeFile(folder + "/other", "#!/bin/sh\n", true);
    writeFile(folder + "/readme.txt", "text");
    const InstalledCase& c = GetParam();
    if (c.wowValue) {
        setExePath(kWowKey, kSoftId, QString::fromUtf8(c.wowValue).arg(folder));
    }
    if (c.plainValue) {
        setExePath(kKey, kSoftId, QString::fromUtf8(c.plainValue).arg(folder));
    }
    answer(false, Json::Value(), "no");

    QAppImpl job(kSoftId);
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    if (c.launched) {
        EXPECT_EQ(m_launches->launches, QStringList{QString::fromUtf8(c.launched).arg(folder)});
        EXPECT_TRUE(m_queries.empty());
        EXPECT_EQ(log.events, QStringList{"finished"});
    } else {
        EXPECT_TRUE(m_launches->launches.isEmpty());
        EXPECT_EQ(m_queries.size(), 1u);
    }
    EXPECT_TRUE(m_launches->runs.empty());
    EXPECT_FALSE(QFile::exists(m_installer + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Job, InstalledProgram,
                         ::testing::Values(InstalledCase{"quoted", "\"%1/carvo\"", nullptr, "%1/carvo"},
                                           InstalledCase{"plainKey", nullptr, "%1/carvo", "%1/carvo"},
                                           InstalledCase{"wowWins", "%1/carvo", "%1/other", "%1/carvo"},
                                           InstalledCase{"notExecutable", "%1/readme.txt", nullptr, nullptr},
                                           InstalledCase{"missing", "%1/gone", nullptr, nullptr},
                                           InstalledCase{"relative", "carvo", nullptr, nullptr}),
                         [](const ::testing::TestParamInfo<InstalledCase>& param) {
                             return std::string(param.param.name);
                         });

// Fault: copies kept for installers that outlived their job pile up in the
// user's cache for ever; or a copy kept for an installer that may still run
// is taken away from under it.
TEST_F(AppInstaller, CopiesKeptForAWeekAreClearedByTheNextInstaller)
{
    const QString staging = plat::cacheHome() + QStringLiteral("/torvane-installers");
    const auto makeStage = [&](const QString& name, std::chrono::hours age) {
        const QString folder = staging + "/" + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        writeFile(folder + "/carvo_zip_inst.exe", m_payload);
        std::filesystem::last_write_time(folder.toStdString(),
                                         std::filesystem::file_time_type::clock::now() - age);
        return folder;
    };
    const QString old = makeStage(QStringLiteral("stage-old"), std::chrono::hours(8 * 24));
    const QString recent = makeStage(QStringLiteral("stage-recent"), std::chrono::hours(6 * 24));
    ASSERT_TRUE(runPresentInstaller().contains("finished"));
    ASSERT_EQ(m_launches->runs.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent + "/carvo_zip_inst.exe"));
}

// Fault: an installer found in the download folder run without checking
// that it is the file the web API describes.
TEST_F(AppInstaller, PresentInstallerRunsOnceVerified)
{
    EXPECT_EQ(runPresentInstaller(), (QStringList{"progress 100/100", "finished"}));
    ASSERT_EQ(m_launches->runs.size(), 1u);
    expectVerifiedCopyRan(0, {"/autostart"});
    EXPECT_EQ(m_server.requestCount(), 0u);
}

// Fault: the download not written to the temporary file, not moved to the
// installer's name, or the installer run before it was verified.
TEST_F(AppInstaller, DownloadsMovesVerifiesAndRuns)
{
    answer(true, versionReply("https://elsewhere.invalid/x.exe", sha256Of(m_payload)));

    QAppImpl job(kSoftId, installerUrl());
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.outcome(), QStringList{"finished"});
    EXPECT_EQ(log.events.filter("progress").size(), log.events.size() - 1);
    EXPECT_EQ(m_server.requests("/inst.exe").size(), 1u);
    EXPECT_EQ(testenv::readFile(m_installer), m_payload);
    EXPECT_FALSE(QFile::exists(m_installer + ".tmp"));
    ASSERT_EQ(m_launches->runs.size(), 1u);
    expectVerifiedCopyRan(0, {"/autostart"});
}

// Fault: a download error reported as success or not followed by the end
// of the job; the next download continuing a stale temporary file.
TEST_F(AppInstaller, DownloadErrorEndsTheJobAndTheNextRunStartsOver)
{
    answer(true, versionReply(QString(), sha256Of(m_payload)));
    m_server.setRoute("/inst.exe", CannedResponse{500, "broken"});
    {
        QAppImpl job(kSoftId, installerUrl());
        JobLog log(&job);
        job.start();
        ASSERT_TRUE(log.waitFinished());
        EXPECT_EQ(log.outcome(), (QStringList{"error 500", "finished"}));
        EXPECT_TRUE(m_launches->runs.empty());
        EXPECT_FALSE(QFile::exists(m_installer));
    }
    // Whatever the failed run left must not become the head of the file.
    writeFile(m_installer + ".tmp", "stale bytes");
    m_server.setRoute("/inst.exe", CannedResponse{200, m_payload.toStdString(), "application/octet-stream"});
    m_server.clearRequests();

    QAppImpl job(kSoftId, installerUrl());
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.outcome(), QStringList{"finished"});
    ASSERT_EQ(m_server.requests("/inst.exe").size(), 1u);
    EXPECT_FALSE(m_server.requests("/inst.exe")[0].hasHeader("Range"));
    EXPECT_EQ(testenv::readFile(m_installer), m_payload);
    EXPECT_EQ(m_launches->runs.size(), 1u);
}

// Fault: a job made from the soft identity alone not asking the web API for
// the address, or with other parameters than the server expects.
TEST_F(AppInstaller, SoftIdAloneAsksTheApiForTheAddress)
{
    answer(true, versionReply(installerUrl(), sha256Of(m_payload)));

    QAppImpl job(kSoftId);
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    ASSERT_EQ(m_queries.size(), 1u);
    const std::map<QString, QString> expected{{"soft_id", kSoftId}, {"curr_ver", "2.0.0.0"}};
    EXPECT_EQ(m_queries[0].params, expected);
    EXPECT_GE(
        job.metaObject()->indexOfSlot(QMetaObject::normalizedSignature(m_queries[0].slot.constData() + 1)),
        0);
    EXPECT_EQ(m_queries[0].slot.at(0), '1');
    EXPECT_EQ(m_server.requests("/inst.exe").size(), 1u);
    EXPECT_EQ(log.outcome(), QStringList{"finished"});
    EXPECT_EQ(m_launches->runs.size(), 1u);
}

struct FailedQueryCase
{
    const char* name;
    bool ok;
    const char* data; // JSON; "%url" and "%sha" stand for a usable address and digest
};

class FailedQuery : public AppInstaller, public ::testing::WithParamInterface<FailedQueryCase>
{
};

// Fault: a failed query, data that is no object, an empty address or no
// digest leaving the job (and the strip item that owns it) busy forever.
TEST_P(FailedQuery, EndsWithAnErrorAndTheEnd)
{
    QString text = QString::fromUtf8(GetParam().data);
    text.replace("%url", installerUrl()).replace("%sha", sha256Of(m_payload));
    Json::Value data;
    ASSERT_TRUE(jsonx::parse(text, data));
    answer(GetParam().ok, data, "失败");

    QAppImpl job(kSoftId);
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.events,
              (QStringList{QStringLiteral("error %1").arg(QAppImpl::ErrorNoAddress), "finished"}));
    EXPECT_TRUE(m_launches->runs.empty());
    EXPECT_EQ(m_server.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Job, FailedQuery,
    ::testing::Values(FailedQueryCase{"failure", false, "null"},
                      FailedQueryCase{"array", true, R"([{"url":"%url","sha256":"%sha"}])"},
                      FailedQueryCase{"text", true, R"("%url")"},
                      FailedQueryCase{"emptyUrl", true, R"({"url":"","sha256":"%sha"})"},
                      FailedQueryCase{"noDigest", true, R"({"url":"%url"})"},
                      FailedQueryCase{"shortDigest", true, R"({"url":"%url","sha256":"abc"})"},
                      FailedQueryCase{"objectDigest", true, R"({"url":"%url","sha256":{}})"}),
    [](const ::testing::TestParamInfo<FailedQueryCase>& param) { return std::string(param.param.name); });

// Fault: downloaded code run although it is not the file the web API
// describes; the bad file kept where the next job would find it.
TEST_F(AppInstaller, MismatchedDownloadIsNeverRun)
{
    answer(true, versionReply(QString(), sha256Of("another installer")));

    QAppImpl job(kSoftId, installerUrl());
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.outcome(),
              (QStringList{QStringLiteral("error %1").arg(QAppImpl::ErrorHashMismatch), "finished"}));
    EXPECT_TRUE(m_launches->runs.empty());
    EXPECT_FALSE(QFile::exists(m_installer));
}

// Fault: an installer in the download folder that is not the described one
// run as it is, instead of being fetched again (or refused without address).
TEST_F(AppInstaller, MismatchedPresentInstallerIsDownloadedAgain)
{
    writeFile(m_installer, "planted");
    answer(true, versionReply(installerUrl(), sha256Of(m_payload)));
    {
        QAppImpl job(kSoftId);
        JobLog log(&job);
        job.start();
        ASSERT_TRUE(log.waitFinished());
        EXPECT_EQ(log.outcome(), QStringList{"finished"});
        EXPECT_EQ(testenv::readFile(m_installer), m_payload);
        EXPECT_EQ(m_launches->runs.size(), 1u);
    }
    writeFile(m_installer, "planted");
    answer(true, versionReply(QString(), sha256Of(m_payload)));
    QAppImpl job(kSoftId);
    JobLog log(&job);
    job.start();
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.outcome(),
              (QStringList{QStringLiteral("error %1").arg(QAppImpl::ErrorHashMismatch), "finished"}));
    EXPECT_EQ(m_launches->runs.size(), 1u);
    EXPECT_FALSE(QFile::exists(m_installer));
}

// Fault: a download that cannot take the installer's name reported as
// success and the stale file run.
TEST_F(AppInstaller, FailedRenameIsAnError)
{
    // A folder in the installer's place: the move cannot replace it.
    QDir().mkpath(m_installer);
    answer(true, versionReply(QString(), sha256Of(m_payload)));

    QAppImpl job(kSoftId, installerUrl());
    JobLog log(&job);
    job.start();
    // The folder counts as no installer file, so the job downloads.
    ASSERT_TRUE(log.waitFinished());
    EXPECT_EQ(log.outcome(),
              (QStringList{QStringLiteral("error %1").arg(QAppImpl::ErrorRename), "finished"}));
    EXPECT_TRUE(m_launches->runs.empty());
    QDir(m_installer).removeRecursively();
}

// Fault: soft identities from the server used as file and key names
// unchecked ("../" walks out of the download folder).
TEST_F(AppInstaller, UnusableSoftIdsEndTheJobUntouched)
{
    answer(true, versionReply(installerUrl(), sha256Of(m_payload)));
    for (const QString& id : {QString(), QString(".."), QString("../carvo"), QString("a/b"), QString("a..b"),
                              QString("a b"), QString("ü"), QString("a\n"), QString(65, 'a')}) {
        EXPECT_FALSE(QAppImpl::isValidSoftId(id)) << id.toStdString();
        QAppImpl job(id);
        JobLog log(&job);
        job.start();
        ASSERT_TRUE(log.waitFinished());
        EXPECT_EQ(log.events, QStringList{"finished"}) << id.toStdString();
    }
    EXPECT_TRUE(m_queries.empty());
    EXPECT_EQ(m_server.requestCount(), 0u);
    for (const QString& id : {QString("a"), QString("Carvo_zip-2.1"), QString(64, 'a')}) {
        EXPECT_TRUE(QAppImpl::isValidSoftId(id)) << id.toStdString();
    }
}

// Fault: two jobs for one application downloading into the same file at once.
TEST_F(AppInstaller, OneJobPerSoftIdWorksOnItsFiles)
{
    QAppImpl first(kSoftId);
    JobLog firstLog(&first);
    first.start();
    ASSERT_EQ(m_queries.size(), 1u);

    QAppImpl second(kSoftId, installerUrl());
    JobLog secondLog(&second);
    second.start();
    ASSERT_TRUE(secondLog.waitFinished());
    EXPECT_EQ(secondLog.events, QStringList{"finished"});
    EXPECT_EQ(m_queries.size(), 1u);

    // Once the first has ended, the application is free again.
    replyTo(m_queries[0].receiver, m_queries[0].slot, false, Json::Value(), "no");
    ASSERT_TRUE(firstLog.waitFinished());
    QAppImpl third(kSoftId);
    third.start();
    EXPECT_EQ(m_queries.size(), 2u);
}

// Fault: destroying a job whose installer keeps running hangs its owner
// (the strip item, the application's exit) until the installer ends.
TEST_F(AppInstaller, DestroyingAJobGivesUpARunningInstaller)
{
    writeFile(m_installer, m_payload);
    m_launches->blockRuns = true;
    m_launches->cancelled = 0;
    auto job = std::make_unique<QAppImpl>(kSoftId);
    job->start();
    replyTo(m_queries.at(0).receiver, m_queries.at(0).slot, true,
            versionReply(QString(), sha256Of(m_payload)), "");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            std::lock_guard<std::mutex> lock(m_launches->mutex);
            return !m_launches->runs.empty();
        },
        15000));
    job.reset();
    EXPECT_EQ(m_launches->cancelled, 1);
}

// Fault: the opt-in elevation running the installer through a shell or a
// relative program name.
TEST_F(AppInstaller, OptInElevationUsesPkexecByAbsolutePath)
{
    QAppImpl::setElevateInstallers(true);
    ASSERT_TRUE(runPresentInstaller().contains("finished"));
    ASSERT_EQ(m_launches->runs.size(), 1u);
    ASSERT_EQ(m_launches->runs[0].size(), 3);
    EXPECT_EQ(m_launches->runs[0][0], "/usr/bin/pkexec");
    EXPECT_TRUE(QFileInfo(m_launches->runs[0][1]).isAbsolute());
    expectVerifiedCopyRan(0, {m_launches->runs[0][1], "/autostart"});
}

// Fault: the digest taken over the installer's path and that path run later;
// a file that another process renamed over it in between ran instead (as
// root, with elevation).
TEST_F(AppInstaller, FileRenamedOverTheInstallerAfterTheCheckIsNotRun)
{
    for (const bool elevate : {false, true}) {
        SCOPED_TRACE(elevate ? "through pkexec" : "as the user");
        QAppImpl::setElevateInstallers(elevate);
        m_launches->runs.clear();
        m_launches->runBytes.clear();
        m_launches->runExecutable.clear();
        writeFile(m_installer, m_payload);
        const QString evil = m_installer + ".evil";
        m_launches->beforeRun = [this, evil] {
            writeFile(evil, "#!/bin/sh\necho not the verified installer\n", true);
            ASSERT_EQ(
                ::rename(QFile::encodeName(evil).constData(), QFile::encodeName(m_installer).constData()), 0);
        };
        answer(true, versionReply(QString(), sha256Of(m_payload)));
        QAppImpl job(kSoftId);
        JobLog log(&job);
        job.start();
        ASSERT_TRUE(log.waitFinished());
        ASSERT_EQ(m_launches->runBytes.size(), 1u);
        EXPECT_EQ(m_launches->runBytes[0], m_payload) << "what ran is not what was verified";
        EXPECT_NE(testenv::readFile(m_installer), m_payload) << "the file was replaced";
        m_launches->beforeRun = nullptr;
    }
}

// Fault: the manager dropping a job before its end, keeping it after, or
// destroying it inside the job's own signal.
TEST_F(AppInstaller, ManagerHoldsEachJobUntilItsEnd)
{
    const auto& manager = QAppManager::Instance();
    EXPECT_EQ(&manager, &QAppManager::Instance());
    manager->append(kSoftId);
    manager->append(kSoftId);
    EXPECT_EQ(manager->jobCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->jobCount() == 1; }, 15000));
    ASSERT_EQ(m_queries.size(), 1u);
    replyTo(m_queries[0].receiver, m_queries[0].slot, false, Json::Value(), "no");
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->jobCount() == 0; }, 15000));
    // The released job is gone once the event loop has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_queries[0].receiver.isNull(); }, 15000));
}

} // namespace
