/*
 * Holds one recommended application's fields, read from a JSON element or set one by one. tryParse
 * is the checked way in: it rejects anything that is not an object, turns a throwing JSON
 * constructor into false, and moves the built record into the caller's only on success. Copies and
 * moves carry the eight fields only, never a parent or any other QObject state.
 */
#include "QDtaRecommend.h"

#include <exception>
#include <utility>

QDtaRecommend::QDtaRecommend(QObject* parent) : QObject(parent) {}

// Each field goes through jsonx's lenient conversions. downMode is true only when down_mode is
// exactly 1, so 0 or 2 both give false.
QDtaRecommend::QDtaRecommend(const Json::Value& value)
    : QObject(nullptr), id(jsonx::asInt(jsonx::member(value, QStringLiteral("id")))),
      name(jsonx::asQString(jsonx::member(value, QStringLiteral("name")))),
      softIdentity(jsonx::asQString(jsonx::member(value, QStringLiteral("soft_identity")))),
      status(jsonx::asInt(jsonx::member(value, QStringLiteral("status")))),
      url(jsonx::asQString(jsonx::member(value, QStringLiteral("url")))),
      exeDownload(jsonx::asQString(jsonx::member(value, QStringLiteral("exe_download")))),
      hint(jsonx::asQString(jsonx::member(value, QStringLiteral("hint")))),
      downMode(jsonx::asInt(jsonx::member(value, QStringLiteral("down_mode"))) == 1)
{
}

// A copy starts without a parent, whatever parent other has.
QDtaRecommend::QDtaRecommend(const QDtaRecommend& other)
    : QObject(nullptr), id(other.id), name(other.name), softIdentity(other.softIdentity),
      status(other.status), url(other.url), exeDownload(other.exeDownload), hint(other.hint),
      downMode(other.downMode)
{
}

// Members start at their defaults and are then swapped in, so other is left as a default record:
// id 0, empty texts, downMode false.
QDtaRecommend::QDtaRecommend(QDtaRecommend&& other) noexcept : QObject(nullptr)
{
    swap(other);
}

// Only the fields are copied; this object's parent and object name stay as they were.
QDtaRecommend& QDtaRecommend::operator=(const QDtaRecommend& other)
{
    if (this != &other) {
        id = other.id;
        name = other.name;
        softIdentity = other.softIdentity;
        status = other.status;
        url = other.url;
        exeDownload = other.exeDownload;
        hint = other.hint;
        downMode = other.downMode;
    }
    return *this;
}

// Because this swaps, other receives this object's former fields rather than defaults.
QDtaRecommend& QDtaRecommend::operator=(QDtaRecommend&& other) noexcept
{
    if (this != &other) {
        swap(other);
    }
    return *this;
}

QDtaRecommend::~QDtaRecommend() = default;

bool QDtaRecommend::tryParse(const Json::Value& value, QDtaRecommend& record)
{
    // A null element would read as an empty record; it recommends nothing.
    if (!value.isObject()) {
        return false;
    }
    // The record is assigned only after construction has finished, so a throw leaves the caller's
    // record exactly as it was.
    try {
        record = QDtaRecommend(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Exchanges the eight fields one by one and leaves the QObject base alone, which is why copies and
// moves never pick up a parent.
void QDtaRecommend::swap(QDtaRecommend& other) noexcept
{
    std::swap(id, other.id);
    std::swap(name, other.name);
    std::swap(softIdentity, other.softIdentity);
    std::swap(status, other.status);
    std::swap(url, other.url);
    std::swap(exeDownload, other.exeDownload);
    std::swap(hint, other.hint);
    std::swap(downMode, other.downMode);
}

int QDtaRecommend::getId() const
{
    return id;
}

const QString& QDtaRecommend::getName() const
{
    return name;
}

const QString& QDtaRecommend::getSoftIdentity() const
{
    return softIdentity;
}

int QDtaRecommend::getStatus() const
{
    return status;
}

const QString& QDtaRecommend::getUrl() const
{
    return url;
}

const QString& QDtaRecommend::getExeDownload() const
{
    return exeDownload;
}

const QString& QDtaRecommend::getHint() const
{
    return hint;
}

bool QDtaRecommend::getDownMode() const
{
    return downMode;
}

void QDtaRecommend::setId(int value)
{
    id = value;
}

void QDtaRecommend::setName(const QString& value)
{
    name = value;
}

void QDtaRecommend::setSoftIdentity(const QString& value)
{
    softIdentity = value;
}

void QDtaRecommend::setStatus(int value)
{
    status = value;
}

void QDtaRecommend::setUrl(const QString& value)
{
    url = value;
}

void QDtaRecommend::setExeDownload(const QString& value)
{
    exeDownload = value;
}

void QDtaRecommend::setHint(const QString& value)
{
    hint = value;
}

void QDtaRecommend::setDownMode(bool value)
{
    downMode = value;
}
