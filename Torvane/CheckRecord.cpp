/*
 * Turns the items into compact JSON, encrypts it with aesEncrypt under the md5Hex of the file's
 * own path, and writes it once; writeCheckRecord returns Present before drawing any random number
 * when the path exists.
 */
#include "CheckRecord.h"

#include <QFileInfo>

#include <AesUtil.h>
#include <FileUtil.h>
#include <JsonUtil.h>
#include <Md5.h>

std::string checkRecordKey(const QString& path)
{
    return md5Hex(path.toUtf8().toStdString());
}

QByteArray checkRecordText(const QMap<QString, QVariant>& items, const CheckRecordRandom& random)
{
    Json::Value root;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        // Two draws per item, checked first: draws 4 then 7 give checked true and type 1.
        const int checked = random();
        const int type = random();
        Json::Value entry(Json::objectValue);
        entry["text"] = jsonx::fromQString(it.value().toString());
        entry["time"] = 0;
        entry["checked"] = checked % 2 == 0;
        entry["type"] = type % 3;
        root.append(entry);
    }
    return jsonx::toBytes(root);
}

CheckRecordWrite writeCheckRecord(const QString& path, const QMap<QString, QVariant>& items,
                                  const CheckRecordRandom& random)
{
    if (QFileInfo::exists(path)) {
        return CheckRecordWrite::Present;
    }
    const QByteArray plain = checkRecordText(items, random);
    const std::string key = checkRecordKey(path);
    const std::string cipher = aesEncrypt(plain.toStdString(), key.c_str());
    // A false return from writeFile gives Failed.
    return writeFile(path.toStdWString(), cipher) ? CheckRecordWrite::Written : CheckRecordWrite::Failed;
}
