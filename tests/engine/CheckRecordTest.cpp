// cache.dat: content, key, encryption, and that it is written only once.

#include "CheckRecord.h"
#include "EngineFixture.h"
#include "QGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <AesUtil.h>
#include <JsonUtil.h>
#include <Md5.h>
#include <QGlobalSettings.h>

namespace {

CheckRecordRandom sequence(QList<int> numbers)
{
    auto next = std::make_shared<int>(0);
    return [numbers, next] { return numbers.value((*next)++ % numbers.size()); };
}

QByteArray decrypt(const QString& path)
{
    const std::string plain =
        aesDecrypt(testenv::readFile(path).toStdString(), md5Hex(path.toUtf8().toStdString()).c_str());
    return QByteArray::fromStdString(plain);
}

class CheckRecordTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
};

// Catches entries out of key order, members other than the four, the draws
// taken in the wrong order (check mark before type), and non-UTF-8 text.
TEST_F(CheckRecordTest, EntriesInKeyOrder)
{
    const QMap<QString, QVariant> items = {{"b", "x"}, {"a", QStringLiteral("中文")}};
    EXPECT_EQ(checkRecordText(items, sequence({4, 5, 7, 9})),
              QByteArray("[{\"checked\":true,\"text\":\"中文\",\"time\":0,\"type\":2},"
                         "{\"checked\":false,\"text\":\"x\",\"time\":0,\"type\":0}]\n"));
}

// Catches an empty group written as an empty array instead of null.
TEST_F(CheckRecordTest, NoItemsIsNull)
{
    EXPECT_EQ(checkRecordText({}, sequence({1})), QByteArray("null\n"));
}

// Catches a key that is not md5Hex of the path, and a file that is not the
// plain text's aesEncrypt output.
TEST_F(CheckRecordTest, EncryptedUnderThePathsKey)
{
    const QString path = m_dir.path() + "/cache.dat";
    const QMap<QString, QVariant> items = {{"1", "one"}};
    ASSERT_EQ(writeCheckRecord(path, items, sequence({2, 2})), CheckRecordWrite::Written);

    EXPECT_EQ(checkRecordKey(path), md5Hex(path.toUtf8().toStdString()));
    const QByteArray plain = checkRecordText(items, sequence({2, 2}));
    EXPECT_EQ(decrypt(path), plain);
    EXPECT_EQ(testenv::readFile(path).toStdString(),
              aesEncrypt(plain.toStdString(), checkRecordKey(path).c_str()));
}

// Catches a record that is rewritten when present, even when the file there is
// empty or damaged.
TEST_F(CheckRecordTest, NeverRewritten)
{
    const QString written = m_dir.path() + "/written.dat";
    ASSERT_EQ(writeCheckRecord(written, {{"a", "1"}}, sequence({0})), CheckRecordWrite::Written);
    const QByteArray before = testenv::readFile(written);
    EXPECT_EQ(writeCheckRecord(written, {{"b", "2"}}, sequence({1})), CheckRecordWrite::Present);
    EXPECT_EQ(testenv::readFile(written), before);

    for (const QByteArray& content : {QByteArray(), QByteArray("damaged")}) {
        const QString path = m_dir.path() + "/present-" + QString::number(content.size()) + ".dat";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_EQ(writeCheckRecord(path, {{"a", "1"}}, sequence({0})), CheckRecordWrite::Present);
        EXPECT_EQ(testenv::readFile(path), content);
    }
    EXPECT_EQ(writeCheckRecord(m_dir.path() + "/missing/cache.dat", {}, sequence({0})),
              CheckRecordWrite::Failed);
}

// Catches a key that does not follow the path: the same content makes
// different files in different folders.
TEST_F(CheckRecordTest, KeyFollowsThePath)
{
    const QString first = m_dir.path() + "/one/cache.dat";
    const QString second = m_dir.path() + "/two/cache.dat";
    for (const QString& path : {first, second}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_EQ(writeCheckRecord(path, {{"a", "1"}}, sequence({3, 3})), CheckRecordWrite::Written);
    }
    EXPECT_NE(testenv::readFile(first), testenv::readFile(second));
    EXPECT_EQ(decrypt(first), decrypt(second));
}

// Catches a worker that does not write its record on creation, writes it
// somewhere else, takes other entries than the "items" group, or rewrites it
// at the next creation.
TEST_F(CheckRecordTest, WorkerWritesTheRecordOnce)
{
    QGlobal::init();
    ASSERT_FALSE(QGlobal::dataPath().isEmpty());
    const QString path = QGlobal::dataPath() + "/cache.dat";
    QFile::remove(path);
    // The group is process-wide: whatever earlier tests put there is part of it.
    QGlobalSettings::setValue("items", "k1", QStringLiteral("第一"));
    QGlobalSettings::setValue("items", "k0", "zero");
    const QMap<QString, QVariant> items = QGlobalSettings::getGroup("items");
    {
        QInstallThread worker;
        EXPECT_EQ(worker.cachePath(), path);
    }
    const QByteArray first = testenv::readFile(path);
    Json::Value root;
    ASSERT_TRUE(jsonx::parse(decrypt(path), root));
    ASSERT_TRUE(root.isArray());
    ASSERT_EQ(root.size(), static_cast<Json::ArrayIndex>(items.size()));
    QStringList texts;
    for (const Json::Value& entry : root) {
        EXPECT_EQ(jsonx::getKeys(entry), QStringList({"checked", "text", "time", "type"}));
        texts << jsonx::asQString(entry["text"]);
        EXPECT_EQ(entry["time"].asInt(), 0);
        EXPECT_TRUE(entry["checked"].isBool());
        EXPECT_GE(entry["type"].asInt(), 0);
        EXPECT_LE(entry["type"].asInt(), 2);
    }
    QStringList expected;
    for (const QVariant& value : items) {
        expected << value.toString();
    }
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(texts.contains(QStringLiteral("第一")));
    EXPECT_LT(texts.indexOf("zero"), texts.indexOf(QStringLiteral("第一")));

    QGlobalSettings::setValue("items", "k2", "later");
    QInstallThread again;
    EXPECT_EQ(testenv::readFile(path), first);
}

} // namespace
