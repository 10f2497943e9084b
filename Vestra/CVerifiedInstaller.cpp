#include "CVerifiedInstaller.h"

#include "UserPaths.h"
#include "logger.h"

#include <QFileInfo>

bool CVerifiedInstaller::prepare(const QString& downloaded, const QString& expectedSha256,
                                 const std::atomic<bool>* cancel)
{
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
