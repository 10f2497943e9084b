/*
 * Runs one job for a recommended application: starts the installed program, or fetches the
 * installer's address and SHA-256, downloads to a temporary file, renames it, verifies a private
 * copy on a worker thread and runs that copy. UI-thread slots and the worker alternate: each
 * worker result is posted back with a queued call, and at most one worker thread exists per job
 * because startWorker joins the previous one. A file-level set of claimed soft identities keeps
 * two jobs off the same files, and two function-local seams replace the version request and the
 * launcher. The atomic m_cancel lets the destructor stop a worker before joining it, and finish
 * runs at most once.
 */
#include "QAppImpl.h"

#include "CVerifiedInstaller.h"
#include "QHttpDownload.h"
#include "QUser.h"

#include "Process.h"
#include "QGlobalSettings.h"
#include "Registry.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <exception>
#include <utility>

namespace {

// Searched first; the plain Uninstall key is only read when this one records no ExePath.
const char kUninstallKey64[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kUninstallKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The version a job claims, so that the update request always offers the
// current installer of the application.
const char kQueryVersion[] = "2.0.0.0";
// What asks for the administrator's consent when installers are to be elevated.
const char kElevator[] = "/usr/bin/pkexec";

// Empty unless setVersionQuery was called; empty means QUser's httpGetVersionInfo is used.
QAppImpl::VersionQuery& versionQuery()
{
    static QAppImpl::VersionQuery query;
    return query;
}

// Empty unless setLauncherFactory was called; empty means a plain CAppLauncher per job.
QAppImpl::LauncherFactory& launcherFactory()
{
    static QAppImpl::LauncherFactory factory;
    return factory;
}

// Soft identities whose job works on its files now (UI thread only).
QSet<QString>& claimedSoftIds()
{
    static QSet<QString> claimed;
    return claimed;
}

// Forward slashes throughout; empty when the platform reports no download location, which leaves
// the job without paths.
QString downloadFolder()
{
    return QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

// A relative recorded path would resolve against the working directory, so only absolute
// executable files count as installed.
bool isRunnableProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

// Exactly 64 lowercase hex digits; the caller lowercases the server's digest first.
bool isSha256Text(const QString& text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

} // namespace

struct CAppLauncher::Watch
{
    plat::WatchedProcess process;
};

CAppLauncher::CAppLauncher() : m_watch(std::make_unique<Watch>()) {}

CAppLauncher::~CAppLauncher() = default;

bool CAppLauncher::launch(const QString& program)
{
    return plat::startDetached(program, QStringList());
}

// Returns true once the program was started and has ended or the wait was cancelled; its exit
// status is not examined.
bool CAppLauncher::run(const QString& program, const QStringList& arguments)
{
    if (!m_watch->process.start(program, arguments)) {
        return false;
    }
    m_watch->process.wait();
    return true;
}

void CAppLauncher::cancel()
{
    m_watch->process.cancel();
}

// Paths stay empty for an invalid soft identity or no download folder, and start then ends the
// job. With folder "/home/u/Downloads" and id "abc": "/home/u/Downloads/abc_inst.exe" and
// "/home/u/Downloads/abc_inst.exe.tmp".
QAppImpl::QAppImpl(const QString& softId, const QString& downloadUrl, QObject* parent)
    : QObject(parent), m_softId(softId), m_downloadUrl(downloadUrl)
{
    const QString folder = downloadFolder();
    if (isValidSoftId(softId) && !folder.isEmpty()) {
        m_installerPath = QStringLiteral("%1/%2_inst.exe").arg(folder, softId);
        m_tempPath = m_installerPath + QStringLiteral(".tmp");
    }
    m_launcher = launcherFactory() ? launcherFactory()() : std::make_unique<CAppLauncher>();
}

QAppImpl::QAppImpl(const QString& softId, QObject* parent) : QAppImpl(softId, QString(), parent) {}

QAppImpl::~QAppImpl()
{
    // The flag comes first so a verifying or running worker stops early; launcher->cancel releases
    // a blocked run(), and only then can the join return.
    m_cancel = true;
    if (m_launcher) {
        m_launcher->cancel();
    }
    joinWorker();
    m_download.reset();
    releaseClaim();
}

void QAppImpl::start()
{
    if (m_installerPath.isEmpty()) {
        QLOG_WARNING(L"recommended application \"%s\": unusable soft identity or no download folder",
                     m_softId.toStdWString().c_str());
        finishLater();
        return;
    }
    const QString installed = installedPath(m_softId);
    // The installed program is launched on the worker with no claim and no download.
    if (!installed.isEmpty() && isRunnableProgram(installed)) {
        startWorker([this, installed] {
            if (!m_launcher->launch(installed)) {
                QLOG_WARNING(L"cannot start %s", installed.toStdWString().c_str());
            }
            postFinish();
        });
        return;
    }
    if (!installed.isEmpty()) {
        QLOG_WARNING(L"recorded program %s is no executable file", installed.toStdWString().c_str());
    }
    // A repeated start while downloading is ignored.
    if (m_download) {
        return;
    }
    // Two jobs would download into, rename and run the same files.
    if (claimedSoftIds().contains(m_softId)) {
        QLOG_INFO(L"a job for %s is already running", m_softId.toStdWString().c_str());
        finishLater();
        return;
    }
    // Held until finish or the destructor releases it.
    claimedSoftIds().insert(m_softId);
    m_claimed = true;
    const std::map<QString, QString> params{{QStringLiteral("soft_id"), m_softId},
                                            {QStringLiteral("curr_ver"), QString::fromLatin1(kQueryVersion)}};
    // Qt's SLOT macro encoding, with its leading "1".
    const char* slot = "1onHttpGetVersionInfo(bool, const QValue&, const QString&)";
    if (versionQuery()) {
        versionQuery()(params, this, slot);
    } else {
        QUser::Instance()->httpGetVersionInfo(params, this, slot);
    }
}

const QString& QAppImpl::getInstallerPath() const
{
    return m_installerPath;
}

const QString& QAppImpl::getTempPath() const
{
    return m_tempPath;
}

bool QAppImpl::isValidSoftId(const QString& softId)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,64}")));
    return pattern.match(softId).hasMatch() && !softId.contains(QLatin1String(".."));
}

QString QAppImpl::installedPath(const QString& softId)
{
    if (!isValidSoftId(softId)) {
        return QString();
    }
    QString path;
    for (const char* key : {kUninstallKey64, kUninstallKey}) {
        const auto settings = plat::openRegistry(QString::fromLatin1(key));
        path = settings->value(softId + QStringLiteral("/ExePath")).toString();
        if (!path.isEmpty()) {
            break;
        }
    }
    return path.remove(QLatin1Char('"'));
}

bool QAppImpl::elevateInstallers()
{
    return QGlobalSettings::getBool(QStringLiteral("recommend"), QStringLiteral("elevate_installer"), false);
}

void QAppImpl::setElevateInstallers(bool elevate)
{
    QGlobalSettings::setValue(QStringLiteral("recommend"), QStringLiteral("elevate_installer"), elevate);
}

void QAppImpl::setVersionQuery(VersionQuery query)
{
    versionQuery() = std::move(query);
}

void QAppImpl::setLauncherFactory(LauncherFactory factory)
{
    launcherFactory() = std::move(factory);
}

void QAppImpl::onHttpGetVersionInfo(bool bSuccess, const QValue& val, const QString& msg)
{
    // Drops replies that arrive after the job ended, for an unclaimed job, or while a download or
    // worker is already under way.
    if (m_finished || !m_claimed || m_download || m_worker) {
        return;
    }
    if (!bSuccess || !val.isObject()) {
        QLOG_WARNING(L"no installer address for %s: %s", m_softId.toStdWString().c_str(),
                     msg.toStdWString().c_str());
        fail(ErrorNoAddress);
        return;
    }
    QString url;
    QString sha256;
    try {
        url = jsonx::asQString(jsonx::member(val, QStringLiteral("url")));
        sha256 = jsonx::asQString(jsonx::member(val, QStringLiteral("sha256"))).toLower();
    } catch (const std::exception&) {
        sha256.clear();
    }
    if (!isSha256Text(sha256)) {
        QLOG_WARNING(L"no installer digest for %s", m_softId.toStdWString().c_str());
        fail(ErrorNoAddress);
        return;
    }
    m_sha256 = sha256;
    // An address given to the constructor wins over the one from the API.
    if (m_downloadUrl.isEmpty()) {
        m_downloadUrl = url;
    }
    // An installer already in the download folder is verified first; a mismatch there removes it
    // and downloads once (see onInstallerChecked).
    if (QFileInfo(m_installerPath).isFile()) {
        verifyInstaller(false);
    } else if (m_downloadUrl.isEmpty()) {
        QLOG_WARNING(L"no installer address for %s", m_softId.toStdWString().c_str());
        fail(ErrorNoAddress);
    } else {
        startDownload(m_downloadUrl);
    }
}

void QAppImpl::startDownload(const QString& url)
{
    if (m_download) {
        return;
    }
    // Creates the download folder if needed.
    QDir().mkpath(QFileInfo(m_tempPath).absolutePath());
    // Always from byte 0: what a failed run left is of no known origin.
    QFile::remove(m_tempPath);
    m_download = std::make_unique<QHttpDownload>();
    m_download->setUrl(url);
    m_download->setSavePath(m_tempPath);
    connect(m_download.get(), SIGNAL(signal_error(int)), this, SLOT(onDownloadError(int)));
    connect(m_download.get(), SIGNAL(signal_progress(qlonglong, qlonglong)), this,
            SLOT(onDownloadProgress(qlonglong, qlonglong)));
    connect(m_download.get(), SIGNAL(signal_finished()), this, SLOT(onDownloadFinished()));
    // Runs the download on its own thread; its signals reach the slots below on the UI thread.
    m_download->start(QThread::InheritPriority);
}

void QAppImpl::onDownloadProgress(qlonglong received, qlonglong total)
{
    emit signal_progress(received, total);
}

void QAppImpl::onDownloadFinished()
{
    if (!m_download) {
        return;
    }
    // The thread announces the end before it has closed the file.
    m_download->wait();
    m_download.reset();
    // QFile::rename does not overwrite an existing file, so a leftover installer at the target
    // path makes this fail.
    if (!QFile::rename(m_tempPath, m_installerPath)) {
        QLOG_ERROR(L"cannot move %s to %s", m_tempPath.toStdWString().c_str(),
                   m_installerPath.toStdWString().c_str());
        fail(ErrorRename);
        return;
    }
    verifyInstaller(true);
}

void QAppImpl::onDownloadError(int code)
{
    if (!m_download) {
        return;
    }
    // Same as onDownloadFinished: the thread is joined before it is destroyed and the error is
    // reported.
    m_download->wait();
    m_download.reset();
    fail(code);
}

void QAppImpl::verifyInstaller(bool downloaded)
{
    // Copies taken on the UI thread so the worker reads no member that the UI side may change.
    const QString path = m_installerPath;
    const QString expected = m_sha256;
    startWorker([this, path, expected, downloaded] {
        auto staged = std::make_unique<CVerifiedInstaller>();
        // m_cancel is passed so preparing the copy can stop early when the job is destroyed.
        const bool matches = staged->prepare(path, expected, &m_cancel);
        if (m_cancel) {
            // A cancelled check posts nothing and drops the copy, because the job is being
            // destroyed.
            return;
        }
        if (matches) {
            // Read by the UI thread only after it has joined this worker.
            m_staged = std::move(staged);
        } else {
            QFile::remove(path);
        }
        QMetaObject::invokeMethod(
            this, [this, matches, downloaded] { onInstallerChecked(matches, downloaded); },
            Qt::QueuedConnection);
    });
}

void QAppImpl::onInstallerChecked(bool matches, bool downloaded)
{
    // Joining first is what makes reading m_staged safe here.
    joinWorker();
    if (matches) {
        if (!downloaded) {
            // A reused file had no download progress, so completion is reported once.
            emit signal_progress(100, 100);
        }
        runInstaller();
        return;
    }
    QLOG_ERROR(L"installer of %s does not match its digest; removed", m_softId.toStdWString().c_str());
    // An existing file that fails gets one fresh download; a freshly downloaded file that fails
    // ends the job with ErrorHashMismatch.
    if (!downloaded && !m_downloadUrl.isEmpty()) {
        startDownload(m_downloadUrl);
        return;
    }
    fail(ErrorHashMismatch);
}

void QAppImpl::runInstaller()
{
    // The verified private copy runs, never the file in the download folder,
    // which anyone who can write there may have replaced since the check.
    QString program = m_staged->path();
    QStringList arguments{QStringLiteral("/autostart")};
    // With elevation, the elevator becomes the program and receives the copy's path followed by
    // "/autostart".
    if (elevateInstallers()) {
        arguments.prepend(program);
        program = QString::fromLatin1(kElevator);
    }
    // The worker blocks in run() until the installer ends or the destructor cancels the wait.
    startWorker([this, program, arguments] {
        if (!m_launcher->run(program, arguments)) {
            QLOG_WARNING(L"cannot start %s", program.toStdWString().c_str());
        }
        if (m_cancel) {
            // Nobody waits for the installer any more, but it still runs
            // from its copy (or is about to be started by pkexec).
            m_staged->keep();
        }
        postFinish();
    });
}

void QAppImpl::startWorker(std::function<void()> work)
{
    // Joins any previous worker first, so a job has at most one thread.
    joinWorker();
    m_worker = std::make_unique<std::thread>(std::move(work));
}

void QAppImpl::joinWorker()
{
    if (m_worker && m_worker->joinable()) {
        m_worker->join();
    }
    // Also clears a thread that was never joinable, so m_worker is null afterwards.
    m_worker.reset();
}

void QAppImpl::postFinish()
{
    // The worker's last act: the job may be destroyed as soon as this is
    // delivered, and a destroyed job never receives it.
    if (!m_cancel) {
        QMetaObject::invokeMethod(
            this, [this] { finish(); }, Qt::QueuedConnection);
    }
}

// The error is emitted synchronously; the end is queued like every other finish.
void QAppImpl::fail(int code)
{
    emit signal_error(code);
    finishLater();
}

void QAppImpl::finishLater()
{
    QMetaObject::invokeMethod(
        this, [this] { finish(); }, Qt::QueuedConnection);
}

void QAppImpl::finish()
{
    // fail and postFinish can both queue a finish; only the first acts.
    if (m_finished) {
        return;
    }
    m_finished = true;
    // Join, drop the verified copy, free the claim, then announce: receivers may destroy the job
    // once signal_finished is emitted.
    joinWorker();
    m_staged.reset();
    releaseClaim();
    emit signal_finished(this);
}

void QAppImpl::releaseClaim()
{
    // The flag keeps a job that never claimed from removing an identity another job holds.
    if (m_claimed) {
        claimedSoftIds().remove(m_softId);
        m_claimed = false;
    }
}
