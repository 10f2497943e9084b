// The JSON additions over arbitrary documents: parse never throws, the
// lenient readers throw only what they promise, and what toBytes writes
// parses back to the same value.

#include "JsonUtil.h"

#include "FuzzSupport.h"

#include <stdexcept>

namespace {

// Runs every lenient reader on any value. asQString may throw runtime_error only for an array or
// object. The numeric readers may throw any of the three listed exceptions, and these are
// swallowed.
void readScalar(const Json::Value& value)
{
    try {
        jsonx::asQString(value);
    } catch (const std::runtime_error&) {
        fuzz::check(value.isArray() || value.isObject(), "asQString throws only for containers");
    }
    try {
        jsonx::asInt(value);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
    try {
        jsonx::asDouble(value);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
}

// Visits members and elements, reading each one. A node at depth 9 is still read and listed but
// not descended into, so the recursion stops ten levels down.
void walk(const Json::Value& value, int depth)
{
    readScalar(value);
    const QStringList keys = jsonx::getKeys(value);
    if (depth > 8) {
        return;
    }
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            // A name that is no UTF-8 cannot come back from a QString, and
            // a name's text ends at a zero byte (as a string value's does).
            const QString key = QString::fromStdString(name);
            // The name is checked through the QString calls only when it survives the round trip
            // and holds no zero byte. An invalid UTF-8 name comes back changed and fails the test.
            if (key.toStdString() == name && name.find('\0') == std::string::npos) {
                fuzz::check(keys.contains(key), "a member is listed");
                fuzz::check(jsonx::contains(value, key), "a listed key is contained");
                walk(jsonx::member(value, key), depth + 1);
            }
            // Lookup by the raw std::string name must succeed for every member, including those
            // skipped above.
            fuzz::check(jsonx::contains(value, name), "a member name is contained");
        }
    } else if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            walk(value[i], depth + 1);
        }
    } else {
        // A scalar lists no keys, and looking up any member in it gives null.
        fuzz::check(keys.isEmpty(), "a scalar has no keys");
        fuzz::check(jsonx::member(value, QStringLiteral("x")).isNull(), "a scalar has no members");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), int(size));
    Json::Value root;
    // Documents that the default parse rejects are not examined further.
    if (!jsonx::parse(document, root)) {
        return 0;
    }
    // The QString overload is only run on the same text. Its result in root is not checked.
    jsonx::parse(QString::fromUtf8(document), root, false);
    Json::Value copy;
    // A parse with false as the third argument must accept whatever the default parse accepted.
    if (!jsonx::parse(document, copy, false)) {
        fuzz::fail("a document that parsed once parses again");
    }
    walk(copy, 0);

    const QByteArray written = jsonx::toBytes(copy);
    Json::Value back;
    fuzz::check(jsonx::parse(written, back, false), "written JSON parses");
    // toBytes must write text that parses back equal to the value, so nothing is lost or changed
    // in writing.
    fuzz::check(back == copy, "written JSON reads back as the same value");
    jsonx::toString(copy, true);
    jsonx::toQString(copy);

    if (copy.isObject()) {
        const QStringList keys = jsonx::getKeys(copy);
        if (!keys.isEmpty()) {
            // The first listed key is removed, and only that key is then checked to be gone.
            jsonx::remove(copy, keys.first());
            fuzz::check(!jsonx::contains(copy, keys.first()), "a removed member is gone");
        }
    }
    return 0;
}
