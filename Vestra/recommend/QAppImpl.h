#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class CVerifiedInstaller;
class QHttpDownload;

// Starts programs for a recommended-application job. The job's worker thread
// calls it; cancel() comes from the job's owner on another thread.
class VESTRA_EXPORT CAppLauncher
{
public:
    CAppLauncher();
    virtual ~CAppLauncher();
    // Starts the program on its own, without arguments; false when it could
    // not be started.
    virtual bool launch(const QString& program);
    // Starts the program with the arguments and blocks until it has ended or
    // cancel() was called; false when it could not be started.
    virtual bool run(const QString& program, const QStringList& arguments);
    // Gives up a run() in progress (the program goes on).
    virtual void cancel();

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

// One job for a recommended application, named by its soft identity: start
// the installed copy, or run its installer (downloading it first when
// needed). It reports by signals and shows nothing itself.
//
// An installer is only run when its SHA-256 equals the one the account web
// API gives for the soft identity, so every job that would run one asks the
// API first ("api/config/update?" with "soft_id" and "curr_ver" "2.0.0.0").
// The digest is taken over a private copy of the installer, and that copy is
// what runs (CVerifiedInstaller).
// Only one job per soft identity works on its files at a time; a second one
// ends at once. Every run ends with signal_finished, delivered through the
// event loop, never from inside start().
class VESTRA_EXPORT QAppImpl : public QObject
{
    Q_OBJECT

public:
    // Error codes of the job's own failures, reported like a download's code
    // (their texts come from HRequest::getCurlErrMsg).
    enum ErrorCode {
        ErrorNoAddress = 0,     // the API gave no usable address or digest
        ErrorHashMismatch = 18, // the installer is not the file the API described
        ErrorRename = 23,       // the finished download could not take its name
    };

    // Sends the version request for the job: the parameters, the receiver
    // and the slot's signature text (Qt's SLOT form).
    using VersionQuery = std::function<void(const std::map<QString, QString>& params, const QObject* receiver,
                                            const char* slot)>;
    using LauncherFactory = std::function<std::unique_ptr<CAppLauncher>()>;

    QAppImpl(const QString& softId, const QString& downloadUrl, QObject* parent = nullptr);
    QAppImpl(const QString& softId, QObject* parent = nullptr);
    // Gives up waiting for a running installer (which goes on), joins the
    // worker and stops a running download.
    ~QAppImpl() override;

    void start();

    const QString& getInstallerPath() const;
    const QString& getTempPath() const;

    // "[A-Za-z0-9_.-]{1,64}" without "..": the only soft identities that may
    // name files and registry keys.
    static bool isValidSoftId(const QString& softId);
    // The installed program's path from the Uninstall keys, quotes removed;
    // empty when none is recorded.
    static QString installedPath(const QString& softId);

    // Installers run as the user. With "recommend/elevate_installer" set in
    // Vestra's global settings (common.ini) they are run through pkexec.
    static bool elevateInstallers();
    static void setElevateInstallers(bool elevate);

    // Seams for hosts and tests; an empty function restores the default (the
    // account session's httpGetVersionInfo, a CAppLauncher per job).
    static void setVersionQuery(VersionQuery query);
    static void setLauncherFactory(LauncherFactory factory);

signals:
    void signal_finished(QObject* job);
    void signal_error(int code);
    void signal_progress(qlonglong received, qlonglong total);

public slots:
    void onDownloadError(int code);
    void onDownloadFinished();
    void onDownloadProgress(qlonglong received, qlonglong total);
    void onHttpGetVersionInfo(bool bSuccess, const QValue& val, const QString& msg);

private:
    void startDownload(const QString& url);
    // Copies the installer into a private folder and checks the copy's
    // digest on the worker; a match goes on to runInstaller with the copy, a
    // mismatch removes the downloaded file.
    void verifyInstaller(bool downloaded);
    void onInstallerChecked(bool matches, bool downloaded);
    void runInstaller();
    void startWorker(std::function<void()> work);
    void joinWorker();
    void postFinish();
    void fail(int code);
    // Queues the end of the job, so that it never comes from inside start().
    void finishLater();
    void finish();
    void releaseClaim();

    QString m_tempPath;
    QString m_installerPath;
    QString m_softId;
    QString m_downloadUrl;
    std::unique_ptr<QHttpDownload> m_download;
    std::unique_ptr<std::thread> m_worker;

    QString m_sha256;
    // The verified copy of the installer, which is what runs.
    std::unique_ptr<CVerifiedInstaller> m_staged;
    std::unique_ptr<CAppLauncher> m_launcher;
    std::atomic<bool> m_cancel{false};
    bool m_claimed = false;
    bool m_finished = false;
};
