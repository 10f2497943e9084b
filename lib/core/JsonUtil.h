#pragma once

// Qt-facing additions to jsoncpp (Debian's 1.9.5, used unmodified): parsing
// from Qt texts and byte arrays, conversions to Qt texts, lenient number
// reads, membership tests and one-call writing.
//
// Values from outside (web API replies, items.json, history) go through these
// functions, never through jsoncpp's throwing members. The parse functions
// never throw. Texts cross between Qt and jsoncpp as UTF-8.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <json/json.h>

#include <string>

// The name under which parsed JSON travels through signals and slots, for
// example jsonFinished(bool, const QValue&, const QString&).
using QValue = Json::Value;
Q_DECLARE_METATYPE(QValue)

namespace jsonx {

// Registers "QValue" (and the spelling "Json::Value") with Qt's meta-type
// system so that it can cross queued connections. The host calls it once at
// start-up; repeated calls are harmless.
void registerMetaType();

// Reads the first JSON value of the document into root and ignores whatever
// follows it. Returns false on malformed input and on nesting deeper than the
// reader's limit; root then holds whatever the reader left. Never throws.
bool parse(const std::string& document, Json::Value& root, bool collectComments = true);
bool parse(const QByteArray& document, Json::Value& root, bool collectComments = true);
bool parse(const QString& document, Json::Value& root, bool collectComments = true);
// As parse, for a document that must be one JSON value and nothing else:
// anything after the value but blanks and comments fails the parse.
bool parseDocument(const std::string& document, Json::Value& root, bool collectComments = true);

// A string value holding the text's UTF-8 bytes.
Json::Value fromQString(const QString& text);

// The member named by the text's UTF-8 bytes. The mutable form is jsoncpp's
// operator[]: a null value becomes an object and a missing member is created
// (any other kind throws Json::LogicError; use it on values we build).
// The const form gives a null value when the member is missing or when value
// is no object at all.
Json::Value& member(Json::Value& value, const QString& key);
const Json::Value& member(const Json::Value& value, const QString& key);

// Null: "". Integers: decimal digits. Real: 'g' with 6 digits. String: its
// bytes as UTF-8 up to the first zero byte. Boolean: "true"/"false".
// Array and object throw std::runtime_error("Type is not convertible to string").
QString asQString(const Json::Value& value);

// Null 0; integers their low 32 bits; real cut toward zero (outside the int
// range: std::out_of_range); string by std::stoi rules (no digits:
// std::invalid_argument, out of range: std::out_of_range); boolean 0/1; array
// and object std::runtime_error("Type is not convertible to int").
int asInt(const Json::Value& value);
// As jsoncpp's asDouble, except that a string is read by std::stod rules (in
// the "C" locale) with std::invalid_argument / std::out_of_range.
double asDouble(const Json::Value& value);

// True only for an object with a member of exactly that name.
bool contains(const Json::Value& value, const char* key);
bool contains(const Json::Value& value, const std::string& key);
bool contains(const Json::Value& value, const QString& key);

// Object: member names in ascending byte order. Array: one empty text per
// element. Anything else: an empty list.
QStringList getKeys(const Json::Value& value);

// Takes the member out of an object and returns it; a null value when there
// is no such member or value is no object (nothing changes then).
Json::Value remove(Json::Value& value, const char* key);
Json::Value remove(Json::Value& value, const std::string& key);
Json::Value remove(Json::Value& value, const QString& key);

// Compact text (no blanks, raw UTF-8, one final line feed) or, with styled,
// the indented form. JSON files are written in the compact form.
std::string toString(const Json::Value& value, bool styled = false);
QByteArray toBytes(const Json::Value& value, bool styled = false);
// Always the compact text.
QString toQString(const Json::Value& value, bool styled = false);

} // namespace jsonx
