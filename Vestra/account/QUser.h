#pragma once

#include "VestraExport.h"

#include "QDtaProduct.h"
#include "QUserInfo.h"

#include <QObject>
#include <QString>

#include <json/value.h>

#include <functional>
#include <map>
#include <memory>

class HRequest;

// The process's account session: the product identity, the identity of this
// device, the values by which the account server recognises our requests,
// and the login state. Created by Instance() and used from the thread of its
// first call (the main thread in every host).
class VESTRA_EXPORT QUser : public QObject
{
    Q_OBJECT

public:
    // Seconds since 1970; online() asks it for the current time.
    using Clock = std::function<qint64()>;

    static const std::unique_ptr<QUser>& Instance();

    // Starts Vestra's HTTP core (five workers) and derives the device values;
    // the registry identity is read by setProduct().
    explicit QUser(QObject* parent = nullptr);
    // Leaves the HTTP core alone: the singleton dies while the library is
    // unloaded, where joining threads can block. Hosts call shutdown().
    ~QUser() override;

    // Stops the HTTP core started by the constructor. Hosts call it once
    // before they unload the library; later calls do nothing.
    void shutdown();
    // Replies to every request sent so far reach nobody any more, also those
    // already on their way through the event loop: a reply that arrived after
    // the host let Vestra go would open boxes in a host that no longer shows
    // Vestra's windows (and a modal box there never returns). Later requests
    // are answered as usual.
    void dropPendingReplies();

    void setProduct(const QDtaProduct& product);
    // Reads the registry identity of the current product.
    void init();
    const QDtaProduct& getProduct() const;

    void login(const QString& token);
    // Ends the session quietly: no signal, no request.
    void logout();
    bool isLogin() const;
    void setToken(const QString& token);
    const QString& getToken() const;

    int getUserId() const;
    const QString& getKID() const;
    const QString& getSource() const;
    const QString& getDeviceCode() const;
    const QString& getDeviceType() const;
    const QString& getMacCode() const;
    // Each non-empty argument replaces the stored value.
    void setData(const QString& source, const QString& deviceCode);
    // Used instead of the derived mac code by instances created afterwards.
    static void setMacCode(const QString& macCode);

    void setNickname(const QString& nickname);
    void setUserInfo(const QUserInfo& info);
    const QUserInfo& getUserInfo() const;

    // The daily online report: sent at most once per local day, and only
    // once a product is set and the settings store is open.
    void online();
    // Replaces the clock of online(); an empty clock restores the system's.
    void setClock(Clock clock);

    // The device type sent to the web API for a Windows version number
    // (QSysInfo::WinVersion values); empty for any other number.
    static QString deviceTypeName(int windowsVersion);

    // Where the account web API lives, from Vestra's global settings:
    // "service/api_base" (an http(s) URL, made to end with '/'; the built-in
    // address when missing or unusable) and "service/ca_file" (the CA bundle
    // that verifies it; empty for the system store).
    static QString serviceBaseUrl();
    static QString serviceCaFile();
    // For hosts that configure the service themselves (and tests): sets both
    // values in Vestra's global settings.
    static void setServiceSettings(const QString& baseUrl, const QString& caFile);

    // The account web API. Each request carries the caller's parameters in
    // key order, then the values that identify product, device and session.
    // Asynchronous forms answer `slot` of `receiver`, a signature text such as
    // SLOT(onHttpGetUserInfo(bool, const QValue&, const QString&)), queued on
    // the receiver's thread: success, the envelope's "data", and the error
    // text. Without a receiver the reply is dropped. A 403 from the server
    // also ends the session through onTokenInvalid(). The synchronous forms
    // block the calling thread for the whole transfer.
    using Params = std::map<QString, QString>;

    // "site" = "1" and "soft_id" = the product id replace the caller's values.
    void httpMethod(const QString& path, Params params, const QObject* receiver, const char* slot);
    bool httpMethod(const QString& path, Params params, Json::Value& data, QString& error);
    void postMethod(const QString& path, Params params, const QObject* receiver, const char* slot);
    bool postMethod(const QString& path, Params params, Json::Value& data, QString& error);

    // The device login: its own six parameters only, no headers.
    void httpLoginByDevice(const QObject* receiver, const char* slot);
    void httpGetUserInfo(const QObject* receiver, const char* slot);
    void httpGetProductInfo(const QObject* receiver, const char* slot);
    void httpGetWechatQrcode(const QObject* receiver, const char* slot);
    void httpGetWechatUrl(const QObject* receiver, const char* slot);
    void httpGetQQLoginSite(const QObject* receiver, const char* slot);
    void httpCheckLogin(const QString& temporaryId, const QObject* receiver, const char* slot);
    void httpGetPhoneCode(const QString& phone, const QObject* receiver, const char* slot);
    void httpLoginByPhone(const QString& phone, const QString& code, const QObject* receiver,
                          const char* slot);
    void httpGetVersionInfo(const QObject* receiver, const char* slot);
    void httpGetVersionInfo(const Params& params, const QObject* receiver, const char* slot);
    void httpGetRecommendProduct(const QObject* receiver, const char* slot);
    void httpOnline();
    void httpReportEvent(const QString& eventId);
    void httpBaiduOcpcRecord(const QObject* receiver, const char* slot);
    void httpBaiduPopularize(const QString& strategy, const QString& bdVid, const QObject* receiver,
                             const char* slot);
    void httpLogout(const QObject* receiver, const char* slot);
    void httpBindPhone(const Params& params, const QObject* receiver, const char* slot);
    void httpBindEmail(const Params& params, const QObject* receiver, const char* slot);
    void httpSetPassword(const Params& params, const QObject* receiver, const char* slot);
    void httpGetInstallInfo(const Params& params, const QObject* receiver, const char* slot);

signals:
    void tokenInvalid();
    void refreshUser();

public slots:
    // The server rejected the session token: logs out and says so.
    void onTokenInvalid();

private:
    QString createMacCode();
    int createCrcCode(const QByteArray& bytes);
    QString generateDeviceType();
    QString createAccessToken();
    // One registry location; true when it holds both a device code and a source.
    bool readIdentityAt(const QString& key);

    // A request to the account web API below the base URL, with the values
    // that identify product, device and session.
    std::shared_ptr<HRequest> createRequest(const QString& path, const std::map<QString, QString>& params,
                                            int httpType);
    // createRequest, then the pooled client; the reply reaches receiver's
    // slot (a signature text) queued, or is dropped without a receiver.
    void doPost(const QString& path, const std::map<QString, QString>& params, int httpType,
                const QObject* receiver, const char* slot);
    // createRequest, then the transfer on the calling thread.
    bool doExec(const QString& path, const std::map<QString, QString>& params, int httpType,
                Json::Value& data, QString& error);
    // Connects the reply to the receiver (when there is one) and queues the request.
    void send(const std::shared_ptr<HRequest>& request, const QObject* receiver, const char* slot);

    bool m_isLogin = false;
    int m_userId = 0;
    QString m_token;
    QString m_kid;
    QString m_macCode;
    QString m_accessToken;
    QString m_deviceType;
    QDtaProduct m_product;
    QUserInfo m_userInfo;
    QString m_source;
    QString m_deviceCode;
    QString m_ekey;
    Clock m_clock;
    bool m_coreRunning = false;
    // Replies to requests sent under an older generation are dropped.
    quint64 m_replyGeneration = 0;

    static std::unique_ptr<QUser> m_instance;
    static QString m_presetMacCode;
};
