/*
 * Builds the shared fixture for the engine tests. Each test gets its own machine root through
 * environment variables, writes registry groups into a chosen view and builds sound player
 * registrations from a player file plus default values. TaskRecorder logs a worker's signals in
 * arrival order. runTask connects a recorder, starts the task, waits for the thread and then
 * delivers the queued signals before returning the log.
 */
#include "EngineFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QSettings>

#include <MachineRoot.h>
#include <TestEnv.h>

TaskRecorder::TaskRecorder(QInstallThread& worker)
{
    connect(&worker, &QInstallThread::item_checking, this, [this](const QString& text) {
        log.events << "checking";
        log.texts << text;
    });
    connect(&worker, &QInstallThread::progress, this, [this](int value) {
        log.events << "progress";
        log.progress << value;
    });
    connect(&worker, &QInstallThread::item_finished, this, [this](bool result) {
        log.events << "item";
        log.results << result;
    });
    connect(&worker, &QInstallThread::repair_result, this, [this](const QList<RepairFailure>& failures) {
        log.events << "result";
        log.failures = failures;
    });
    connect(&worker, &QInstallThread::finished, this, [this] {
        log.events << "finished";
        ++log.finishedCount;
    });
}

void EngineTest::SetUp()
{
    // Static, so the resource is registered once per process; later SetUp calls reuse the first
    // result.
    static const bool skinRegistered = QResource::registerResource(testenv::binDir() + "/skin.bin");
    ASSERT_TRUE(skinRegistered) << "skin.bin missing in " << testenv::binDir().toStdString();
    ASSERT_TRUE(m_dir.isValid());
    // Points the emulated machine at this test's temporary folder, so registry files and drive
    // contents from one test never reach another.
    qputenv("TORVANE_MACHINE_ROOT", QFile::encodeName(m_dir.path() + "/machine"));
    qputenv("TORVANE_MACHINE_ARCH", "x64");
    qunsetenv("TORVANE_REGSVR_PROGRAM");
}

void EngineTest::TearDown()
{
    qunsetenv("TORVANE_MACHINE_ARCH");
    qunsetenv("TORVANE_REGSVR_PROGRAM");
}

QString EngineTest::machineRoot() const
{
    return m_dir.path() + "/machine";
}

QString EngineTest::playerFolder(const QString& arch) const
{
    // systemDrivePath already ends in "/", so for "x64" this gives
    // <root>/drive/ProgramData/Macromedia/x64.
    return plat::systemDrivePath() + "ProgramData/Macromedia/" + arch;
}

void EngineTest::writeGroup(plat::RegistryView view, const QString& group,
                            const std::map<QString, QVariant>& values)
{
    const auto settings = plat::openRegistry(QLatin1String(kMacromediaKey), view);
    settings->beginGroup(group);
    for (const auto& [key, value] : values) {
        settings->setValue(key, value);
    }
    settings->endGroup();
    // The sync commits the group to the view's file, and the status then shows a refused write,
    // such as a folder standing where the file belongs.
    settings->sync();
    ASSERT_EQ(settings->status(), QSettings::NoError);
}

void EngineTest::registerSoundPlayer(int kind, const std::function<void(std::map<QString, QVariant>&)>& tweak)
{
    const QString path = machineRoot() + "/players/" + playerGroupName(kind) + ".bin";
    makeFile(path, "player");
    std::map<QString, QVariant> values = {
        {"PlayerPath", path}, {"Version", kFlashPlayerVersion}, {"isMSI", 0}, {"isMSR", 0},
        {"isPartner", 0},     {"isScriptDebugger", 0},
    };
    // Runs after the defaults are filled in, so it can replace any value, including PlayerPath,
    // before the group is written.
    if (tweak) {
        tweak(values);
    }
    writeGroup(plat::RegistryView::View32, playerGroupName(kind), values);
}

void EngineTest::makeFile(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write fails the test; empty content writes 0 bytes and leaves an empty file.
    ASSERT_EQ(file.write(content), content.size());
}

void EngineTest::makeQuick(QInstallThread& worker)
{
    worker.setPauseHook([](int) { return 0; });
}

TaskLog EngineTest::runTask(QInstallThread& worker, int mode)
{
    // Connected before startTask so that the first signals are caught.
    TaskRecorder recorder(worker);
    EXPECT_TRUE(worker.startTask(mode));
    EXPECT_TRUE(worker.wait(60000)) << "the task did not end";
    // The worker's signals arrive queued to this thread, so they must be delivered before the log
    // is complete.
    QCoreApplication::sendPostedEvents();
    return recorder.log;
}

QStringList checkTexts()
{
    return {
        QStringLiteral("正在检查Flash插件是否已安装"),
        QStringLiteral("正在检查Flash插件是否成功加载"),
        QStringLiteral("正在检查Flash插件的版本号"),
        QStringLiteral("正在检查是否存在更新版本的Flash插件"),
        QStringLiteral("正在重新加载Flash设置"),
        QStringLiteral("正在检查Flash插件是否成功加载到浏览器"),
    };
}
