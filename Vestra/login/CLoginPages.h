#pragma once

#include "VestraExport.h"

#include <QString>

// Where the outside login pages live: the WeChat open platform (QR connect,
// QR images) and QQ's OAuth2 service. Read from Vestra's global settings
// "service/wechat_base" and "service/qq_base" (the account server's stand-in
// pages in development), else the public services. Without a trailing '/'.
class VESTRA_EXPORT CLoginPages
{
public:
    static QString wechatBase();
    static QString qqBase();
    // For hosts that configure the service themselves (and tests); an empty
    // text restores the public address.
    static void setBases(const QString& wechatBase, const QString& qqBase);

private:
    CLoginPages() = delete;
};
