/*
 * Saves, reads and removes one encrypted token file per account and product. Each call first
 * rebuilds the folder, file name and key through getCacheTokenPath, from the stored per-user
 * values and the current product id, and makes the folder owner-only on the way. The object
 * remembers the last file it wrote or read, so a save under changed values deletes the old file.
 */
#include "QTokenCache.h"

#include "AesUtil.h"
#include "CGlobal.h"
#include "FileUtil.h"
#include "Md5.h"
#include "QGlobalUser.h"
#include "QUser.h"
#include "UserPaths.h"
#include "logger.h"

#include <QDir>
#include <QFile>

#include <string>

namespace {

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

QString QTokenCache::cacheName(int userId, int regType, const QString& nickname, const QString& productId)
{
    // Example: user id 42, reg type 1, nickname "nick" and product "p" give "42_1_nick_p"; the hex
    // md5 of that text is both the file name and the key.
    const QString text = QStringLiteral("%1_%2_%3_%4").arg(userId).arg(regType).arg(nickname, productId);
    return QString::fromStdString(md5Hex(text.toUtf8().toStdString()));
}

QString QTokenCache::cacheFolder()
{
    const QString data = CGlobal::getAppDataPath();
    if (data.isEmpty()) {
        // A relative "md5" would land in whatever the working folder is.
        return QString();
    }
    // Joined without a separator, so the path is right only while CGlobal's folder ends with one.
    return data + QStringLiteral("md5");
}

bool QTokenCache::getCacheTokenPath(QString& path, QString& key)
{
    path.clear();
    key.clear();
    const QString folder = cacheFolder();
    if (folder.isEmpty() || !plat::makePrivateDir(folder)) {
        QLOG_WARNING(L"no folder for the token cache");
        return false;
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if ((QFile::permissions(folder) & others) &&
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        QLOG_WARNING(L"the token cache folder cannot be made private");
        return false;
    }
    const QString user = QStringLiteral("user");
    // Missing values fall back to 0, 0 and the text "nickname", so a run with nothing stored still
    // gets a file name.
    key = cacheName(QGlobalUser::getInt(user, QStringLiteral("user_id"), 0),
                    QGlobalUser::getInt(user, QStringLiteral("reg_type"), 0),
                    QGlobalUser::getString(user, QStringLiteral("nickname"), QStringLiteral("nickname")),
                    QUser::Instance()->getProduct().getId());
    path = folder + QLatin1Char('/') + key;
    return true;
}

bool QTokenCache::saveToken(const QString& token)
{
    QString path;
    QString key;
    if (!getCacheTokenPath(path, key)) {
        return false;
    }
    // The key is hex digits only, so toLatin1 passes it through unchanged.
    const std::string content = aesEncrypt(token.toUtf8().toStdString(), key.toLatin1().constData());
    // A failed chmod counts as a failed save, even though the file was already written.
    if (!writeFile(nativePath(path), content) ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        QLOG_WARNING(L"cannot write the token cache");
        return false;
    }
    if (!m_lastPath.isEmpty() && m_lastPath != path) {
        // The account's values changed: the old file's token must not linger.
        QFile::remove(m_lastPath);
    }
    m_lastPath = path;
    return true;
}

bool QTokenCache::readToken(QString& token)
{
    token.clear();
    QString path;
    QString key;
    if (!getCacheTokenPath(path, key) || !QFile::exists(path)) {
        return false;
    }
    std::string content;
    if (!readFile(nativePath(path), content)) {
        return false;
    }
    // Remembered even when the content later fails to decrypt, so a save under other values still
    // removes this file.
    m_lastPath = path;
    // fromUtf8 of c_str() stops at the first NUL byte; an empty result is reported as no token.
    token = QString::fromUtf8(aesDecrypt(content, key.toLatin1().constData()).c_str());
    return !token.isEmpty();
}

bool QTokenCache::removeToken()
{
    QString path;
    QString key;
    if (!getCacheTokenPath(path, key)) {
        return false;
    }
    // Forgetting the path keeps a later save from trying to remove a file that is already gone.
    if (m_lastPath == path) {
        m_lastPath.clear();
    }
    return QFile::remove(path);
}
