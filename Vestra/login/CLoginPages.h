#pragma once

#include "VestraExport.h"

#include <QString>
#include <QUrl>

// Where the outside login pages live. The WeChat open platform (QR connect,
// QR images) is read from Vestra's global setting "service/wechat_base" (the
// account server's stand-in pages in development), else the public service;
// without a trailing '/'. QQ's OAuth2 service is the one whose "authorize"
// page the account server hands out with the QQ ticket: the server is
// registered with it, so no setting of the client can disagree with it.
class VESTRA_EXPORT CLoginPages
{
public:
    static QString wechatBase();
    // For hosts that configure the service themselves (and tests); an empty
    // text restores the public address.
    static void setWechatBase(const QString& wechatBase);

    // QQ's "login_jump" page beside the OAuth2 "authorize" page at
    // `authorizePage`; an empty URL when that is no http(s) address of an
    // "…/oauth2.0/authorize" page.
    static QUrl qqLoginJump(const QString& authorizePage);
    // Whether `url` is the address of `page`: the same scheme, host, port
    // and path. The query and fragment say nothing about which page it is.
    static bool isPage(const QString& url, const QUrl& page);

private:
    CLoginPages() = delete;
};
