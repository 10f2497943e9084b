/*
 * Runs the Flash check or repair on a worker thread. startTask() picks the mode and resets
 * progress, infos and failures before start(). run() then either walks six checks, each emitting
 * item_checking and item_finished and adding 16 progress points, or copies player files out of the
 * resources, writes their registry keys and emits repair_result. m_running is the stop flag shared
 * with the caller's thread: stop() and the destructor clear it under m_mutex and wake pause(), so
 * waits end early and loops give up at their next test. Construction also writes cache.dat in the
 * data folder.
 */
#include "QInstallThread.h"

#include "CheckRecord.h"
#include "QGlobal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <FileSystem.h>
#include <FileUtil.h>
#include <MachineRoot.h>
#include <QGlobalSettings.h>
#include <RegSvr.h>
#include <Registry.h>
#include <logger.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Long enough for the step a stop interrupts (one player file copy and one
// registry write); a worker that needs more is stuck and is left to end alone.
constexpr int kDefaultStopTimeoutMs = 5000;

// "34.0.0.242" as the registry's "CurrentVersion" spells it.
const char* const kCurrentVersionValue = "34,0,0,242";

// Converts text for the logger's wide-character format strings.
std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The registry group and the file names that one player kind is installed from.
struct PlayerFiles
{
    QString group;
    QStringList files; // the player file first: that is the registered path
};

// An unknown kind yields no files, which installPlayer() treats as nothing to do and reports as
// success.
PlayerFiles playerFiles(int kind, bool x64)
{
    const QString manifest = QStringLiteral("manifest.json");
    switch (kind) {
    case PlayerActiveX:
        return {playerGroupName(kind), {x64 ? "Flash64.ocx" : "Flash32.ocx"}};
    case PlayerPlugin:
        return {playerGroupName(kind), {x64 ? "NPSWF64.dll" : "NPSWF32.dll", manifest}};
    case PlayerPepper:
        return {playerGroupName(kind), {x64 ? "pepflashplayer64.dll" : "pepflashplayer32.dll", manifest}};
    default:
        return {};
    }
}

// Replaces the target as a whole: a damaged player file is what a repair must
// replace, and a copy cut short must never be left in its place. A link under
// the target's name is replaced, never written through, and the target must
// stay inside the machine root. Copies out of the resource package would be
// read-only; the owner may write them.
bool copyReplacing(const QString& source, const QString& target, QString* error)
{
    if (!plat::staysInsideMachineRoot(target, error)) {
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    // The whole source is read into memory, so the target is written in one call; a read error
    // after a successful open still fails the copy.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    if (!plat::replaceFileNoFollow(QFile::encodeName(target).toStdString(), bytes.constData(),
                                   size_t(bytes.size()))) {
        *error =
            QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace

// Registered so that repair_result can carry its list across a queued connection to another
// thread.
QInstallThread::QInstallThread(QObject* parent) : QThread(parent), m_stopTimeoutMs(kDefaultStopTimeoutMs)
{
    qRegisterMetaType<RepairFailure>("RepairFailure");
    qRegisterMetaType<QList<RepairFailure>>("QList<RepairFailure>");
    // With an empty data folder, for instance before QGlobal::init(), m_cachePath stays empty and
    // writeCache() only logs.
    if (!QGlobal::dataPath().isEmpty()) {
        m_cachePath = QGlobal::dataPath() + "/cache.dat";
    }
    writeCache();
}

// Clears the flag and wakes any pause so run() ends soon; wait() then blocks with no time limit
// until it has.
QInstallThread::~QInstallThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_cond.notify_all();
    wait();
}

bool QInstallThread::startTask(int mode)
{
    // After finished() the thread still takes its last steps; a task started from
    // a slot of finished() waits for them. A task still at work is not replaced.
    if (isRunning() && (m_running || !wait(static_cast<unsigned long>(m_stopTimeoutMs)))) {
        // Reached when the task is still live, or when finished() came but the thread did not exit
        // within m_stopTimeoutMs.
        QLOG_WARNING(L"install: a task is still running, mode %d not started", mode);
        return false;
    }
    m_mode = mode;
    m_progress = 0;
    m_infos.clear();
    m_failures.clear();
    // Set before start(), so run()'s first test sees a live task.
    m_running = true;
    start(QThread::InheritPriority);
    return true;
}

void QInstallThread::setKinds(const QList<int>& kinds)
{
    // Read by repair() on the thread, so it belongs before startTask(1).
    m_kinds = kinds;
}

bool QInstallThread::stop()
{
    {
        // Under the mutex, so that a pause about to begin sees the flag.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_cond.notify_all();
    // False means the thread outlived the timeout and is left to end alone.
    if (wait(static_cast<unsigned long>(m_stopTimeoutMs))) {
        return true;
    }
    QLOG_WARNING(L"install: the worker was still running %d ms after the stop", m_stopTimeoutMs);
    return false;
}

void QInstallThread::run()
{
    // Seeded from the clock on each run, so pauses differ between runs unless m_randomSource
    // replaces the generator.
    m_generator.seed(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    if (m_mode != 0) {
        repair();
        // Emitted after every repair, stopped or not; a kind caught by a stop before or during its
        // install is listed with the reason "the repair was stopped".
        emit repair_result(m_failures);
    } else {
        using Check = bool (QInstallThread::*)();
        static constexpr Check checks[] = {&QInstallThread::checkInstalled, &QInstallThread::checkLoaded,
                                           &QInstallThread::checkVersion,   &QInstallThread::checkUpdate,
                                           &QInstallThread::checkSettings,  &QInstallThread::checkBrowser};
        // The order matters: checkInstalled() fills m_infos, which every later check reads.
        for (const Check check : checks) {
            if (!m_running) {
                break;
            }
            const bool passed = (this->*check)();
            // A check interrupted by stop() reports no result.
            if (m_running) {
                emit item_finished(passed);
            }
        }
    }
    // Cleared before finished(), so a startTask() from a slot of finished() only waits for the
    // thread to exit.
    m_running = false;
    emit finished();
}

void QInstallThread::pause(int milliseconds)
{
    // The hook may change the length; a negative result is clamped to no wait.
    const int length = m_pauseHook ? m_pauseHook(milliseconds) : milliseconds;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate returns at once if the flag is already clear and ends the wait as soon as
    // stop() clears it.
    m_cond.wait_for(lock, std::chrono::milliseconds(qMax(0, length)), [this] { return !m_running; });
}

int QInstallThread::random()
{
    if (m_randomSource) {
        return m_randomSource();
    }
    return std::uniform_int_distribution<int>(0, RAND_MAX)(m_generator);
}

void QInstallThread::addProgress(int step)
{
    m_progress += step;
    emit progress(m_progress);
}

// ---- check run -------------------------------------------------------------

void QInstallThread::readRegistry()
{
    // The view that the product's own (32-bit) process sees.
    QString error;
    const auto settings =
        plat::openRegistry(QLatin1String(kMacromediaKey), plat::RegistryView::Native, &error);
    if (!settings) {
        QLOG_ERROR(L"check: the registry key is not read: %s", wide(error).c_str());
        return;
    }
    const QStringList groups = settings->childGroups();
    // Only the three known kinds are looked up. A missing group just leaves that kind out of
    // m_infos.
    for (const int kind : {PlayerActiveX, PlayerPepper, PlayerPlugin}) {
        const QString name = playerGroupName(kind);
        if (!groups.contains(name, Qt::CaseSensitive)) {
            continue;
        }
        settings->beginGroup(name);
        PlayerInfo info;
        info.name = name;
        info.playerPath = settings->value("PlayerPath").toString();
        info.version = settings->value("Version").toString();
        // Whether PlayerPath names a regular file right now.
        info.exists = QFileInfo(info.playerPath).isFile();
        info.isMSI = settings->value("isMSI").toInt();
        info.isMSR = settings->value("isMSR").toInt();
        info.isPartner = settings->value("isPartner").toInt();
        info.isScriptDebugger = settings->value("isScriptDebugger").toInt();
        info.outdated = isPlayerVersionOutdated(info.version);
        settings->endGroup();
        m_infos[kind] = info;
    }
}

bool QInstallThread::checkInstalled()
{
    emit item_checking(tr("正在检查Flash插件是否已安装"));
    readRegistry();
    // Passes only when all three kinds were found.
    const bool passed = m_infos.size() >= 3;
    checkPause();
    return passed;
}

bool QInstallThread::checkLoaded()
{
    emit item_checking(tr("正在检查Flash插件是否成功加载"));
    // Nothing installed counts as a failure.
    bool passed = !m_infos.isEmpty();
    for (const PlayerInfo& info : qAsConst(m_infos)) {
        if (!info.exists) {
            passed = false;
            break;
        }
    }
    checkPause();
    return passed;
}

bool QInstallThread::checkVersion()
{
    emit item_checking(tr("正在检查Flash插件的版本号"));
    // Passes on any installed kind; the version itself is judged in checkUpdate().
    const bool passed = !m_infos.isEmpty();
    checkPause();
    return passed;
}

bool QInstallThread::checkUpdate()
{
    emit item_checking(tr("正在检查是否存在更新版本的Flash插件"));
    // Starts true, so an empty m_infos passes this check, unlike the other checks.
    bool passed = true;
    for (const PlayerInfo& info : qAsConst(m_infos)) {
        if (info.outdated) {
            passed = false;
            break;
        }
    }
    checkPause();
    return passed;
}

bool QInstallThread::checkSettings()
{
    emit item_checking(tr("正在重新加载Flash设置"));
    bool passed = !m_infos.isEmpty();
    for (const PlayerInfo& info : qAsConst(m_infos)) {
        // Any nonzero flag fails; writePlayerKey() writes all four as 0, so a repaired kind
        // passes.
        if (info.isMSI != 0 || info.isMSR != 0 || info.isPartner != 0 || info.isScriptDebugger != 0) {
            passed = false;
            break;
        }
    }
    checkPause();
    return passed;
}

bool QInstallThread::checkBrowser()
{
    emit item_checking(tr("正在检查Flash插件是否成功加载到浏览器"));
    bool passed = !m_infos.isEmpty();
    for (const PlayerInfo& info : qAsConst(m_infos)) {
        const QFileInfo file(info.playerPath);
        // Unlike checkLoaded(), an empty file fails here too.
        if (!file.isFile() || file.size() <= 0) {
            passed = false;
            break;
        }
    }
    checkPause();
    return passed;
}

void QInstallThread::checkPause()
{
    // Sixteen points per check, so the six checks bring the scan to 96.
    addProgress(8);
    // Waits 1000 to 2999 ms; for example, a random() of 4500 gives 1000 + 500.
    pause(1000 + random() % 2000);
    addProgress(8);
}

// ---- repair ----------------------------------------------------------------

void QInstallThread::repair()
{
    // With no kinds there is nothing to install, and only the progress moves.
    if (m_kinds.isEmpty()) {
        simulateProgress();
        return;
    }
    // The 64-bit view and files come first on a 64-bit system, then the 32-bit ones on every
    // system.
    if (is64BitSystem()) {
        install(true);
    }
    install(false);
}

void QInstallThread::simulateProgress()
{
    int count = 0;
    int span = random() % 20;
    while (m_running) {
        // Progress rises by one every span + 10 pauses of 50 ms, with span drawn again from 0 to
        // 19 each time. With span 5 that is 15 passes, about 750 ms. The value is emitted before
        // the increment, so the last value shown is 99.
        const int step = count % (span + 10);
        ++count;
        if (step == 0) {
            count = 1;
            span = random() % 20;
            emit progress(m_progress);
            ++m_progress;
            if (m_progress >= 100) {
                break;
            }
        }
        pause(50);
    }
}

void QInstallThread::install(bool x64)
{
    if (m_kinds.isEmpty()) {
        return;
    }
    // A stop before this view begins lists every kind as failed for it.
    if (!m_running) {
        for (const int kind : qAsConst(m_kinds)) {
            addFailure(kind, x64, QStringLiteral("the repair was stopped"));
        }
        return;
    }
    QString error;
    const auto settings = plat::openRegistry(
        QLatin1String(kMacromediaKey), x64 ? plat::RegistryView::View64 : plat::RegistryView::View32, &error);
    // Without the registry view no kind can be installed, and each gets the open error as its
    // reason.
    if (!settings) {
        for (const int kind : qAsConst(m_kinds)) {
            addFailure(kind, x64, error);
        }
        return;
    }
    settings->beginGroup(QStringLiteral("FlashPlayer"));
    // Written once per view, before any kind is installed.
    settings->setValue(QStringLiteral("CurrentVersion"), QLatin1String(kCurrentVersionValue));
    settings->endGroup();

    for (const int kind : qAsConst(m_kinds)) {
        if (!m_running) {
            addFailure(kind, x64, QStringLiteral("the repair was stopped"));
            continue;
        }
        // Ten points per kind plus ten per view; two kinds on a 64-bit system give (2 + 1) × 10 ×
        // 2 = 60.
        addProgress(10);
        error.clear();
        if (!installPlayer(kind, x64, *settings, &error)) {
            addFailure(kind, x64, error);
        }
        // Waits 500 to 2500 ms in steps of 500 after each kind, failed or not.
        pause((random() % 5 + 1) * 500);
    }
    pause((random() % 5 + 1) * 500);
    addProgress(10);

    // A refusal here is only logged and adds no failure.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        QLOG_ERROR(L"repair: the registry refused the writes to %s", wide(settings->fileName()).c_str());
    }
}

bool QInstallThread::installPlayer(int kind, bool x64, QSettings& settings, QString* error)
{
    const PlayerFiles player = playerFiles(kind, x64);
    // A kind without files counts as installed.
    if (player.files.isEmpty()) {
        return true;
    }
    const QString folder =
        plat::systemDrivePath() + QStringLiteral("ProgramData/Macromedia") + (x64 ? "/x64/" : "/x86/");
    // Checked before mkpath, which would make folders through a link too.
    if (!plat::staysInsideMachineRoot(folder, error)) {
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const QString source = x64 ? QStringLiteral(":/Flash/x64/") : QStringLiteral(":/Flash/x86/");
    // The player file goes first; a failed copy ends the kind and keeps the files copied before
    // it.
    for (const QString& file : player.files) {
        if (!m_running) {
            *error = QStringLiteral("the repair was stopped");
            return false;
        }
        if (!copyReplacing(source + file, folder + file, error)) {
            return false;
        }
    }
    // Tested again after the copies, so a stopped repair never registers or writes a key.
    if (!m_running) {
        *error = QStringLiteral("the repair was stopped");
        return false;
    }

    const QString playerPath = folder + player.files.first();
    bool registered = true;
    // Only ActiveX goes through regsvr32. A failed registration still writes the key, and the kind
    // fails with the registration error, unless a registry refusal replaces that error.
    if (kind == PlayerActiveX && !plat::registerServer(QDir::toNativeSeparators(playerPath))) {
        *error = QStringLiteral("regsvr32 could not register %1").arg(playerPath);
        registered = false;
    }
    writePlayerKey(settings, player.group, playerPath);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("the registry refused the write to %1").arg(settings.fileName());
        return false;
    }
    return registered;
}

void QInstallThread::writePlayerKey(QSettings& settings, const QString& group, const QString& path)
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("isESR"), 0);
    settings.setValue(QStringLiteral("isMSI"), 0);
    // The settings check wants both flags 0; a registration that had either set
    // could otherwise never be repaired.
    settings.setValue(QStringLiteral("isMSR"), 0);
    settings.setValue(QStringLiteral("isPartner"), 0);
    settings.setValue(QStringLiteral("isScriptDebugger"), 0);
    // Native separators, so that a check reads back what the repair wrote.
    settings.setValue(QStringLiteral("PlayerPath"), QDir::toNativeSeparators(path));
    settings.setValue(QStringLiteral("Version"), QLatin1String(kFlashPlayerVersion));
    settings.endGroup();
}

void QInstallThread::addFailure(int kind, bool x64, const QString& reason)
{
    QLOG_ERROR(L"repair: kind %d (%s) failed: %s", kind, x64 ? L"x64" : L"x86", wide(reason).c_str());
    // One entry per kind and bitness, so a kind that fails in both views appears twice.
    m_failures.append({kind, x64, reason});
}

// ---- check record ----------------------------------------------------------

void QInstallThread::writeCache()
{
    if (m_cachePath.isEmpty()) {
        QLOG_WARNING(L"install: no data folder, cache.dat not written");
        return;
    }
    // A generator of its own, since m_generator is only seeded in run().
    QRandomGenerator generator(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()));
    // Masked with RAND_MAX, so the value never exceeds it.
    const auto random = [&generator] { return static_cast<int>(generator.generate() & RAND_MAX); };
    const CheckRecordWrite result =
        writeCheckRecord(m_cachePath, QGlobalSettings::getGroup(QStringLiteral("items")), random);
    // Only the Failed result is logged.
    if (result == CheckRecordWrite::Failed) {
        QLOG_WARNING(L"install: cannot write %s", wide(m_cachePath).c_str());
    }
}
