/*
 * Builds the user's account record from a JSON reply and keeps it as plain fields. The two readers
 * in the anonymous namespace turn a bad member into a default value, so the JSON constructor
 * always completes. Copies go field by field, while both moves go through swap(). The rest are
 * one-line getters and setters.
 */
#include "QUserInfo.h"

#include "JsonUtil.h"

#include <exception>
#include <utility>

namespace {

// The reply comes from outside: a member of an unexpected type must not
// throw out of the record's constructor.
int readInt(const Json::Value& data, const char* key)
{
    try {
        return jsonx::asInt(jsonx::member(data, QString::fromLatin1(key)));
    } catch (const std::exception&) {
        return 0;
    }
}

// Any std::exception from the lookup or the conversion gives an empty string, the same value as a
// missing member.
QString readText(const Json::Value& data, const char* key)
{
    try {
        return jsonx::asQString(jsonx::member(data, QString::fromLatin1(key)));
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

QUserInfo::QUserInfo() = default;

// A missing or unreadable "reg_type" reads as 0 and so becomes RegTypePhone. "uid" falls back to 0
// in the same way.
QUserInfo::QUserInfo(const Json::Value& data)
    : m_id(readInt(data, "uid")), m_nickname(readText(data, "nickname")), m_avatar(readText(data, "avatar")),
      m_userName(readText(data, "username")), m_bindPhone(readText(data, "bind_phone")),
      m_bindEmail(readText(data, "bind_email")), m_regType(static_cast<QRegType>(readInt(data, "reg_type")))
{
}

QUserInfo::QUserInfo(const QUserInfo& other) = default;

// The members start from their in-class defaults and are then swapped, so the moved-from record is
// left with id 0, empty texts and RegTypePhone.
QUserInfo::QUserInfo(QUserInfo&& other) noexcept
{
    swap(other);
}

// Each field is listed by hand. A new field must be added here and in swap(), or copies and moves
// will drop it.
QUserInfo& QUserInfo::operator=(const QUserInfo& other)
{
    if (this != &other) {
        m_id = other.m_id;
        m_nickname = other.m_nickname;
        m_avatar = other.m_avatar;
        m_userName = other.m_userName;
        m_bindPhone = other.m_bindPhone;
        m_bindEmail = other.m_bindEmail;
        m_regType = other.m_regType;
    }
    return *this;
}

// Unlike the move constructor, this leaves the moved-from record holding this object's former
// values instead of defaults.
QUserInfo& QUserInfo::operator=(QUserInfo&& other) noexcept
{
    if (this != &other) {
        swap(other);
    }
    return *this;
}

QUserInfo::~QUserInfo() = default;

void QUserInfo::swap(QUserInfo& other) noexcept
{
    std::swap(m_id, other.m_id);
    std::swap(m_nickname, other.m_nickname);
    std::swap(m_avatar, other.m_avatar);
    std::swap(m_userName, other.m_userName);
    std::swap(m_bindPhone, other.m_bindPhone);
    std::swap(m_bindEmail, other.m_bindEmail);
    std::swap(m_regType, other.m_regType);
}

int QUserInfo::getId() const
{
    return m_id;
}

QRegType QUserInfo::getRegType() const
{
    return m_regType;
}

const QString& QUserInfo::getNickname() const
{
    return m_nickname;
}

const QString& QUserInfo::getAvatar() const
{
    return m_avatar;
}

const QString& QUserInfo::getUserName() const
{
    return m_userName;
}

const QString& QUserInfo::getBindPhone() const
{
    return m_bindPhone;
}

const QString& QUserInfo::getBindEmail() const
{
    return m_bindEmail;
}

void QUserInfo::setId(int id)
{
    m_id = id;
}

void QUserInfo::setRegType(QRegType type)
{
    m_regType = type;
}

void QUserInfo::setNickname(const QString& nickname)
{
    m_nickname = nickname;
}

void QUserInfo::setAvatar(const QString& avatar)
{
    m_avatar = avatar;
}

void QUserInfo::setUserName(const QString& userName)
{
    m_userName = userName;
}

void QUserInfo::setBindPhone(const QString& phone)
{
    m_bindPhone = phone;
}

void QUserInfo::setBindEmail(const QString& email)
{
    m_bindEmail = email;
}
