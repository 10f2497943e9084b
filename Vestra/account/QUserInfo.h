#pragma once

#include "VestraExport.h"

#include <QString>

#include <json/value.h>

// How an account was registered (the web API's "reg_type").
enum QRegType : int {
    RegTypePhone = 0,
    RegTypeWechat = 1,
    RegTypeQQ = 2,
};

// The logged-in user's account record as the web API's profile reply gives it.
class VESTRA_EXPORT QUserInfo
{
public:
    QUserInfo();
    // From the profile reply's "data" object. A missing member, or one that
    // cannot be read as the field's type, leaves that field at its default.
    explicit QUserInfo(const Json::Value& data);
    QUserInfo(const QUserInfo& other);
    QUserInfo(QUserInfo&& other) noexcept;
    QUserInfo& operator=(const QUserInfo& other);
    QUserInfo& operator=(QUserInfo&& other) noexcept;
    ~QUserInfo();

    int getId() const;
    QRegType getRegType() const;
    const QString& getNickname() const;
    const QString& getAvatar() const;
    const QString& getUserName() const;
    const QString& getBindPhone() const;
    const QString& getBindEmail() const;

    void setId(int id);
    void setRegType(QRegType type);
    void setNickname(const QString& nickname);
    void setAvatar(const QString& avatar);
    void setUserName(const QString& userName);
    void setBindPhone(const QString& phone);
    void setBindEmail(const QString& email);

private:
    void swap(QUserInfo& other) noexcept;

    int m_id = 0;
    QString m_nickname;
    QString m_avatar; // URL of the avatar image
    QString m_userName;
    QString m_bindPhone;
    QString m_bindEmail;
    QRegType m_regType = RegTypePhone;
};
