#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

// cache.dat, the check record file in the per-user data folder: the entries of
// the settings group "items", each with a random check mark and type, as
// compact JSON encrypted with aesEncrypt under a key derived from the file's
// own path. It is written once and never rewritten.

// Random numbers as rand() gives them (0..RAND_MAX).
using CheckRecordRandom = std::function<int()>;

// The key: md5Hex of the file's full path as UTF-8.
std::string checkRecordKey(const QString& path);

// The plain text: a JSON array with {"checked", "text", "time", "type"} per item
// in ascending key order ("checked" is an even draw, "type" the next draw mod 3,
// "time" 0), or null without items; compact, with a final line feed.
QByteArray checkRecordText(const QMap<QString, QVariant>& items, const CheckRecordRandom& random);

enum class CheckRecordWrite {
    Written,
    Present, // a file (or anything else) is at the path already and stays as it is
    Failed,
};

// Writes the record for `items` at `path` unless something is there already.
CheckRecordWrite writeCheckRecord(const QString& path, const QMap<QString, QVariant>& items,
                                  const CheckRecordRandom& random);
