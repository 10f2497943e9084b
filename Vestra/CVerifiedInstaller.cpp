#include "CVerifiedInstaller.h"

#include "UserPaths.h"
#include "logger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// Copies kept for an installer that outlived its caller (the update's, or one
// still running when its job was closed) stay behind. A week on, none of
// those installers still runs, so each new copy clears them away.
constexpr int kKeptCopyDays = 7;

void removeStaleCopies(const QString& folder)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-kKeptCopyDays);
    const QFileInfoList stages = QDir(folder).entryInfoList(
        {QStringLiteral("stage-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& stage : stages) {
        if (stage.lastModified() < limit && !QDir(stage.absoluteFilePath()).removeRecursively()) {
            QLOG_WARNING(L"cannot remove the old installer copy %s",
                         stage.absoluteFilePath().toStdWString().c_str());
        }
    }
}

} // namespace

bool CVerifiedInstaller::prepare(const QString& downloaded, const QString& expectedSha256,
                                 const std::atomic<bool>* cancel)
{
    removeStaleCopies(stagingFolder());
    QString digest;
    if (!m_copy.create(downloaded, stagingFolder(), QFileInfo(downloaded).fileName(), digest, cancel)) {
        if (!cancel || !*cancel) {
            QLOG_ERROR(L"cannot copy installer %s to a private folder", downloaded.toStdWString().c_str());
        }
        return false;
    }
    if (expectedSha256.isEmpty() || digest != expectedSha256) {
        // A copy that does not match goes at once: nobody may run it later.
        m_copy.discard();
        return false;
    }
    return true;
}

QString CVerifiedInstaller::stagingFolder()
{
    return plat::cacheHome() + QStringLiteral("/torvane-installers");
}
