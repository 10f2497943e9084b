// QTokenCache: the file that carries the session's token to the next run.

#include "CGlobal.h"
#include "QGlobalUser.h"
#include "QTokenCache.h"
#include "QUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Checks how QTokenCache names, encrypts, protects and replaces the file that holds a session
// token. Both the file name and the key are the MD5 hex of user id, registration type, nickname
// and product id joined by underscores, taken from QGlobalUser and the current product. decrypt
// reads the file with OpenSSL alone to confirm the format. SetUp reloads the config, deletes it
// and the cache folder and sets a product, so each case starts with no stored user values and no
// token file.
QString md5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Returns only the permission bits, such as 0600; a failed stat gives 0, which no expectation
// accepts.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

// AES-256-ECB with PKCS#7 padding under the 32 key characters, from Base64:
// the file format, read without any of the product's code.
std::string decrypt(const QByteArray& base64, const QString& key)
{
    const QByteArray cipher = QByteArray::fromBase64(base64);
    const QByteArray keyBytes = key.toLatin1();
    // The 32 Latin-1 characters are the AES-256 key bytes themselves; any other length gives an
    // empty result.
    if (keyBytes.size() != 32) {
        return std::string();
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Decrypted output never exceeds the cipher size plus one block, so 32 spare bytes are enough.
    std::vector<unsigned char> plain(static_cast<size_t>(cipher.size()) + 32);
    int length = 0;
    int tail = 0;
    // ECB takes no IV, hence the null; the final step checks and strips the PKCS#7 padding and
    // fails on a bad last block, which gives an empty string.
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(keyBytes.data()), nullptr) == 1 &&
        EVP_DecryptUpdate(ctx, plain.data(), &length, reinterpret_cast<const unsigned char*>(cipher.data()),
                          cipher.size()) == 1 &&
        EVP_DecryptFinal_ex(ctx, plain.data() + length, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // length counts the bytes from the update step and tail those from the final step.
    return ok ? std::string(reinterpret_cast<const char*>(plain.data()), size_t(length + tail))
              : std::string();
}

class TokenCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::load("AccountCache");
        QGlobalUser::init();
        QFile::remove(CGlobal::getConfigPath());
        QDir(QTokenCache::cacheFolder()).removeRecursively();
        QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "1.0"));
    }

    void TearDown() override { CGlobal::release(); }

    static void storeUser(int id, int regType, const QString& nickname)
    {
        QGlobalUser::setValue("user", "user_id", id);
        QGlobalUser::setValue("user", "reg_type", regType);
        QGlobalUser::setValue("user", "nickname", nickname);
    }
};

// Fault: the name built from other values, the stand-in for a missing
// nickname absent, a non-ASCII nickname not hashed as UTF-8, or an empty
// product id dropping its separator.
TEST_F(TokenCache, NamesFromTheStoredValues)
{
    const struct
    {
        const char* name;
        bool storeNickname;
        int id;
        int regType;
        const char* nickname;
        const char* productId;
        const char* md5Input;
    } cases[] = {
        {"nickname missing", false, 0, 0, "", "torvane_win", "0_0_nickname_torvane_win"},
        {"product not set yet", true, 0, 0, "nick", "", "0_0_nick_"},
        {"non-ASCII nickname", true, 1234, 2, "张三", "torvane_win", "1234_2_张三_torvane_win"},
    };
    // Each case deletes the config first, so the previous case's nickname is not still stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(CGlobal::getConfigPath());
        QGlobalUser::setValue("user", "user_id", c.id);
        QGlobalUser::setValue("user", "reg_type", c.regType);
        if (c.storeNickname) {
            QGlobalUser::setValue("user", "nickname", QString::fromUtf8(c.nickname));
        }
        QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, c.productId, "Torvane", "1.0"));
        QString path;
        QString key;
        // Gives both the file path and the key, and the key is also the file's name.
        ASSERT_TRUE(QTokenCache().getCacheTokenPath(path, key));
        const QString expected = md5(QString::fromUtf8(c.md5Input));
        EXPECT_EQ(key, expected);
        // The file lies in the md5 folder of the app data path and is named by the hash alone.
        EXPECT_EQ(path, CGlobal::getAppDataPath() + "md5/" + expected);
        // cacheName must agree with the stored values, with the literal word nickname used where
        // no nickname was stored.
        EXPECT_EQ(QTokenCache::cacheName(c.id, c.regType,
                                         QString::fromUtf8(c.storeNickname ? c.nickname : "nickname"),
                                         c.productId),
                  expected);
    }
}

// Fault: the token stored in the clear or under another key, the file or
// folder open to other users, a rewrite keeping a wider mode.
TEST_F(TokenCache, EncryptedUnderItsNameAndPrivate)
{
    storeUser(42, 1, "nick");
    QString path;
    QString key;
    QTokenCache cache;
    ASSERT_TRUE(cache.getCacheTokenPath(path, key));
    // Widens the folder to 0754 first, so the check below proves that saveToken narrows a folder
    // that already exists.
    ASSERT_TRUE(QFile::setPermissions(QTokenCache::cacheFolder(), QFile::ReadOwner | QFile::WriteOwner |
                                                                      QFile::ExeOwner | QFile::ReadGroup |
                                                                      QFile::ExeGroup | QFile::ReadOther));
    ASSERT_TRUE(cache.saveToken("secret-session-token"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    // Neither the plain token nor a trailing newline after the Base64 text may be in the file.
    EXPECT_FALSE(content.contains("secret"));
    EXPECT_FALSE(content.endsWith('\n'));
    EXPECT_EQ(decrypt(content, key), "secret-session-token");
    EXPECT_EQ(modeOf(QTokenCache::cacheFolder()), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);

    // With the file at 0604, the rewrite must bring it back to 0600.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(cache.saveToken("second"));
    EXPECT_EQ(modeOf(path), 0600u);

    QString token;
    // A fresh object reads the same file, since the name depends only on the stored values.
    EXPECT_TRUE(QTokenCache().readToken(token));
    EXPECT_EQ(token, "second");
}

// Fault: a file left behind when the values change, logout removing
// another file than the one written, a damaged file read as a token.
TEST_F(TokenCache, OldFileRemovedOnChange)
{
    storeUser(7, 0, "before");
    QTokenCache cache;
    QString oldPath;
    QString key;
    ASSERT_TRUE(cache.saveToken("t1"));
    ASSERT_TRUE(cache.getCacheTokenPath(oldPath, key));
    ASSERT_TRUE(QFile::exists(oldPath));

    // A new nickname gives a new name; the next save must delete the file of the old name and
    // leave exactly one file.
    QGlobalUser::setValue("user", "nickname", "after");
    ASSERT_TRUE(cache.saveToken("t2"));
    QString newPath;
    ASSERT_TRUE(cache.getCacheTokenPath(newPath, key));
    EXPECT_NE(newPath, oldPath);
    EXPECT_FALSE(QFile::exists(oldPath));
    EXPECT_TRUE(QFile::exists(newPath));
    EXPECT_EQ(QDir(QTokenCache::cacheFolder()).entryList(QDir::Files).size(), 1);

    // A later run: the file it reads is the one it replaces.
    QTokenCache nextRun;
    QString token;
    ASSERT_TRUE(nextRun.readToken(token));
    EXPECT_EQ(token, "t2");
    // nextRun never saved before, yet when reg_type changes the name it must still delete the file
    // it read.
    QGlobalUser::setValue("user", "reg_type", 2);
    ASSERT_TRUE(nextRun.saveToken("t3"));
    EXPECT_FALSE(QFile::exists(newPath));

    // Removing deletes the current file, so every later read fails.
    EXPECT_TRUE(nextRun.removeToken());
    EXPECT_TRUE(QDir(QTokenCache::cacheFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(nextRun.readToken(token));

    QString path;
    ASSERT_TRUE(nextRun.getCacheTokenPath(path, key));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Text that is not whole Base64 blocks must fail to read and must yield an empty token.
    damaged.write("not base64 of whole blocks!");
    damaged.close();
    EXPECT_FALSE(nextRun.readToken(token));
    EXPECT_TRUE(token.isEmpty());
}

} // namespace
