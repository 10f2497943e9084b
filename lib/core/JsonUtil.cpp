/*
 * Wraps jsoncpp for the rest of the core: parsing from std::string, QByteArray and QString through
 * a per-thread cached reader, lenient conversions of any value kind to Qt text, int and double,
 * membership tests, removal, and writing with one builder setup. Each parse entry point narrows
 * its input to a byte range for parseRange, which turns any exception into a false result and
 * discards the reader that threw. The key-taking overloads convert their key to bytes and meet in
 * containsRange or removeRange. String-to-number reads use fixedLocale(), so the process locale
 * set by Qt never alters them.
 */
#include "JsonUtil.h"

#include "FixedLocale.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace jsonx {

namespace {

// Setting up a reader fills its builder's whole option table, which costs
// several times what reading a short web API reply does. A reader starts
// every parse afresh, so each thread keeps one per option set for its life
// (readers are not to be shared between threads).
std::unique_ptr<Json::CharReader>& cachedReader(bool collectComments, bool wholeDocument)
{
    // Four slots, one per combination of the two flags: the index is collectComments plus twice
    // wholeDocument, so parse with comments uses slot 1 and parseDocument without comments uses
    // slot 2. Being thread_local, a slot is never reached by two threads.
    thread_local std::unique_ptr<Json::CharReader> readers[4];
    std::unique_ptr<Json::CharReader>& reader = readers[(collectComments ? 1 : 0) + (wholeDocument ? 2 : 0)];
    // A slot is empty at first and again after parseRange has reset it following an exception, so
    // the next call builds a fresh reader.
    if (!reader) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = collectComments;
        builder["failIfExtra"] = wholeDocument;
        reader.reset(builder.newCharReader());
    }
    return reader;
}

bool parseRange(const char* begin, const char* end, Json::Value& root, bool collectComments,
                bool wholeDocument)
{
    // Declared outside the try so the catch can reach the slot; it stays null if fetching or
    // building the reader threw.
    std::unique_ptr<Json::CharReader>* reader = nullptr;
    try {
        reader = &cachedReader(collectComments, wholeDocument);
        return (*reader)->parse(begin, end, &root, nullptr);
    } catch (...) {
        // jsoncpp throws past its nesting limit (and on exhausted memory);
        // a parse helper reports that as a failed parse. The reader that
        // threw midway is not trusted with the next text.
        if (reader) {
            reader->reset();
        }
        return false;
    }
}

std::string writeText(const Json::Value& value, bool styled)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = styled ? "   " : "";
    builder["commentStyle"] = styled ? "All" : "None";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, value);
    text += '\n';
    return text;
}

QString fromLibraryString(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

void registerMetaType()
{
    qRegisterMetaType<QValue>("QValue");
    qRegisterMetaType<QValue>("Json::Value");
}

// The first value counts; what follows it is not looked at, as the web API's
// replies may carry trailing bytes.
bool parse(const std::string& document, Json::Value& root, bool collectComments)
{
    return parseRange(document.data(), document.data() + document.size(), root, collectComments, false);
}

bool parse(const QByteArray& document, Json::Value& root, bool collectComments)
{
    return parseRange(document.constData(), document.constData() + document.size(), root, collectComments,
                      false);
}

bool parseDocument(const std::string& document, Json::Value& root, bool collectComments)
{
    // The reader takes a zero byte for the end of the text and would not see
    // what follows it; a JSON text holds no raw zero byte anywhere.
    if (document.find('\0') != std::string::npos) {
        return false;
    }
    // True selects the failIfExtra reader, so a text such as "{}x" fails here while parse reads it
    // as an empty object.
    return parseRange(document.data(), document.data() + document.size(), root, collectComments, true);
}

bool parse(const QString& document, Json::Value& root, bool collectComments)
{
    return parse(document.toUtf8(), root, collectComments);
}

Json::Value fromQString(const QString& text)
{
    return Json::Value(text.toStdString());
}

Json::Value& member(Json::Value& value, const QString& key)
{
    // The char* form of operator[] takes a zero-terminated name, so the key ends at its first zero
    // byte.
    return value[key.toUtf8().constData()];
}

const Json::Value& member(const Json::Value& value, const QString& key)
{
    // Checked first, so a null or any other non-object gives the shared null value without
    // reaching find.
    if (!value.isObject()) {
        return Json::Value::nullSingleton();
    }
    const QByteArray name = key.toUtf8();
    // The range ends at strlen, so a key holding a zero byte is matched only up to that byte, as
    // in the mutable form.
    const Json::Value* found = value.find(name.constData(), name.constData() + std::strlen(name.constData()));
    return found ? *found : Json::Value::nullSingleton();
}

QString asQString(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return QString();
    case Json::intValue:
        return QString::number(static_cast<qint64>(value.asInt64()));
    case Json::uintValue:
        return QString::number(static_cast<quint64>(value.asUInt64()));
    case Json::realValue:
        // Six significant digits in 'g' form: 3.14159265 gives "3.14159" and 1e7 gives "1e+07".
        return QString::number(value.asDouble(), 'g', 6);
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!value.getString(&begin, &end) || !begin) {
            return QString();
        }
        // strnlen stops at the first zero byte within the stored length, so the four bytes "ab\0c"
        // become "ab".
        return QString::fromUtf8(begin,
                                 static_cast<int>(strnlen(begin, static_cast<std::size_t>(end - begin))));
    }
    case Json::booleanValue:
        return value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::arrayValue:
    case Json::objectValue:
        break;
    }
    throw std::runtime_error("Type is not convertible to string");
}

int asInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::intValue:
        // The cut through uint32_t keeps the low 32 bits, e.g. 4294967297 (2^32 + 1) becomes 1.
        return static_cast<int>(static_cast<std::uint32_t>(value.asInt64()));
    case Json::uintValue:
        return static_cast<int>(static_cast<std::uint32_t>(value.asUInt64()));
    case Json::realValue: {
        const double real = value.asDouble();
        // Outside this range the cut to int is undefined; the string case
        // already reports such values as out of range.
        if (!(real > -2147483649.0 && real < 2147483648.0)) {
            throw std::out_of_range("double out of Int range");
        }
        return static_cast<int>(real);
    }
    case Json::stringValue: {
        const std::string text = value.asString();
        const char* begin = text.c_str();
        char* end = nullptr;
        // Cleared first because strtol_l sets errno only on overflow; a stale ERANGE would report
        // a valid number as out of range.
        errno = 0;
        // Leading blanks and a sign are accepted and reading stops at the first non-digit, so "
        // 42abc" gives 42.
        const long number = ::strtol_l(begin, &end, 10, fixedLocale());
        if (end == begin) {
            throw std::invalid_argument("invalid stoi argument");
        }
        // Where long is 64 bits, "3000000000" parses without ERANGE and is caught by the INT
        // bounds instead.
        if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
            throw std::out_of_range("stoi argument out of range");
        }
        return static_cast<int>(number);
    }
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    case Json::arrayValue:
    case Json::objectValue:
        break;
    }
    throw std::runtime_error("Type is not convertible to int");
}

double asDouble(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return 0.0;
    case Json::intValue:
        return static_cast<double>(value.asInt64());
    case Json::uintValue:
        return static_cast<double>(value.asUInt64());
    case Json::realValue:
        return value.asDouble();
    case Json::stringValue: {
        const std::string text = value.asString();
        const char* begin = text.c_str();
        char* end = nullptr;
        errno = 0;
        // The fixed locale makes '.' the decimal point whatever Qt set for the process, so "1.5"
        // gives 1.5 even under a locale that writes commas.
        const double number = ::strtod_l(begin, &end, fixedLocale());
        if (end == begin) {
            throw std::invalid_argument("invalid stod argument");
        }
        if (errno == ERANGE) {
            throw std::out_of_range("stod argument out of range");
        }
        return number;
    }
    case Json::booleanValue:
        return value.asBool() ? 1.0 : 0.0;
    case Json::arrayValue:
    case Json::objectValue:
        break;
    }
    throw std::runtime_error("Value is not convertible to double.");
}

namespace {

bool containsRange(const Json::Value& value, const char* begin, const char* end)
{
    return value.isObject() && value.find(begin, end) != nullptr;
}

Json::Value removeRange(Json::Value& value, const char* begin, const char* end)
{
    Json::Value removed;
    if (value.isObject()) {
        // The member is moved into removed; when it is missing, removed stays null and value is
        // left as it was.
        value.removeMember(begin, end, &removed);
    }
    return removed;
}

} // namespace

bool contains(const Json::Value& value, const char* key)
{
    return key && containsRange(value, key, key + std::strlen(key));
}

bool contains(const Json::Value& value, const std::string& key)
{
    return containsRange(value, key.data(), key.data() + key.size());
}

bool contains(const Json::Value& value, const QString& key)
{
    const QByteArray name = key.toUtf8();
    return containsRange(value, name.constData(), name.constData() + name.size());
}

QStringList getKeys(const Json::Value& value)
{
    QStringList keys;
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            keys.append(fromLibraryString(name));
        }
    } else if (value.isArray()) {
        // One empty text per element keeps the list as long as the array, so loops over the keys
        // still visit every element.
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            keys.append(QString());
        }
    }
    return keys;
}

Json::Value remove(Json::Value& value, const char* key)
{
    if (!key) {
        return Json::Value();
    }
    return removeRange(value, key, key + std::strlen(key));
}

Json::Value remove(Json::Value& value, const std::string& key)
{
    return removeRange(value, key.data(), key.data() + key.size());
}

Json::Value remove(Json::Value& value, const QString& key)
{
    const QByteArray name = key.toUtf8();
    return removeRange(value, name.constData(), name.constData() + name.size());
}

std::string toString(const Json::Value& value, bool styled)
{
    return writeText(value, styled);
}

QByteArray toBytes(const Json::Value& value, bool styled)
{
    const std::string text = writeText(value, styled);
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

QString toQString(const Json::Value& value, bool)
{
    // The styled flag is ignored; the compact text is produced every time.
    return QString::fromStdString(writeText(value, false));
}

} // namespace jsonx
