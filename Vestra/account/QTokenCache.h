#pragma once

#include "VestraExport.h"

#include <QString>

// The encrypted file that lets a later run resume the account session: the
// session's access token, AES-encrypted under a key that is also the file's
// name, in the folder "md5" of the application-data folder. Name and key come
// from the stored per-user values ("user/user_id", "user/reg_type",
// "user/nickname") and the session's product id, so each account of each
// product has its own file.
//
// The folder is the user's own (0700) and so is each file (0600). When the
// stored values change, writing the new file removes the one this object
// wrote or read before, so no stale token stays behind.
class VESTRA_EXPORT QTokenCache
{
public:
    // 32 lower-case hex digits: md5 of "<user id>_<reg type>_<nickname>_<product id>"
    // in UTF-8. The file's name and its key.
    static QString cacheName(int userId, int regType, const QString& nickname, const QString& productId);
    // "<application-data folder>md5"; empty before CGlobal knows that folder.
    static QString cacheFolder();

    // Name and key from the stored values; the folder is created when
    // missing. False (path and key empty) when there is no folder.
    bool getCacheTokenPath(QString& path, QString& key);
    // Writes the token for the current values (replacing the file whole).
    bool saveToken(const QString& token);
    // The token of the current values; false when there is no file, it cannot
    // be read, or it does not decrypt to a token.
    bool readToken(QString& token);
    // Removes the file of the current values (at logout, before the values
    // are cleared).
    bool removeToken();

private:
    // The file last written or read through this object.
    QString m_lastPath;
};
