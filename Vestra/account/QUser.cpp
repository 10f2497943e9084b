/*
 * Process-wide account object that holds the device identity (mac code, device code, source, kid,
 * numeric user id), the current product and the login token, and turns account calls into
 * HRequests. Most httpX methods fill a parameter map and call doPost: createRequest adds the
 * common parameters and headers, and send wires the reply to the caller's slot before queuing it
 * on QHttpClient. doExec runs the same request synchronously instead. setProduct should come
 * before the requests, because it loads that product's identity from the registry store. A
 * generation counter shared by all reply connections lets dropPendingReplies silence replies
 * already in flight.
 */
#include "QUser.h"

#include "AccountProtocol.h"
#include "CSetting.h"
#include "CodePage.h"
#include "DateUtil.h"
#include "HRequest.h"
#include "HttpRequest.h"
#include "Md5.h"
#include "QGlobalSettings.h"
#include "QHttpClient.h"
#include "QtHelpers.h"
#include "Registry.h"
#include "StringUtil.h"
#include "WindowsVersion.h"
#include "WmiQuery.h"
#include "logger.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <vector>

std::unique_ptr<QUser> QUser::m_instance;
QString QUser::m_presetMacCode;

namespace {

// The receiver's method that a SLOT() text names, when it can take the
// reply's arguments; invalid otherwise.
QMetaMethod replySlot(const QObject* receiver, const char* slot)
{
    // SLOT() prefixes the signature with '1' and SIGNAL() with '2'; any other first character
    // means the text did not come from those macros.
    if (slot[0] != '1' && slot[0] != '2') {
        return QMetaMethod();
    }
    const QMetaObject* meta = receiver->metaObject();
    const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
    const int index = slot[0] == '1' ? meta->indexOfSlot(signature.constData())
                                     : meta->indexOfSignal(signature.constData());
    if (index < 0) {
        return QMetaMethod();
    }
    const QMetaMethod method = meta->method(index);
    // The target must accept the arguments of HRequest::jsonFinished (bool, QValue, QString), or a
    // leading subset of them; otherwise invoking it later would fail.
    return QMetaObject::checkConnectArgs(QMetaMethod::fromSignal(&HRequest::jsonFinished), method)
               ? method
               : QMetaMethod();
}

const char kDefaultApiBase[] = "https://api.torvane.net/";
const char kSharedGroup[] = "broskglobal";
// Tried in this order: a 32-bit product on 64-bit Windows writes below the
// first, everything else below the second.
const char* const kIdentityKeys[] = {"HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node",
                                     "HKEY_CURRENT_USER\\SOFTWARE"};

// Trimmed, so a value made only of spaces counts as unset.
QString serviceValue(const char* key)
{
    return QGlobalSettings::getString(QStringLiteral("service"), QString::fromLatin1(key), QString())
        .trimmed();
}

// The CA file of the service settings verifies the server from the next transfer on.
void useServiceCaFile()
{
    const QString caFile = QUser::serviceCaFile();
    // An empty setting leaves whatever CA file HRequest already uses, and the setter is called
    // only when the value actually changes.
    if (!caFile.isEmpty() && HRequest::caFile() != caFile) {
        HRequest::setCaFile(caFile);
    }
}

// Midnight, local time, of the day that holds the given moment.
qint64 startOfLocalDay(qint64 seconds)
{
    // Example: a moment at 15:30 local time maps to 00:00 of that day, so every call on one day
    // yields the same value.
    return dateToTime(timeToDate(static_cast<time_t>(seconds)));
}

} // namespace

const std::unique_ptr<QUser>& QUser::Instance()
{
    // Only the creation is serialised; callers use the returned object without the lock.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (!m_instance) {
        m_instance = std::make_unique<QUser>();
    }
    return m_instance;
}

QUser::QUser(QObject* parent) : QObject(parent)
{
    // Only the login dialog sends through this core (its QR images).
    HttpRequest::startManager();
    // The flag makes shutdown() stop the manager only once, however often it is called.
    m_coreRunning = true;
    // Order matters. The access token below is built from m_macCode, and the mac code itself uses
    // any value given to setMacCode before this first construction.
    m_macCode = createMacCode();
    m_deviceType = generateDeviceType();
    m_accessToken = createAccessToken();
    // Seeding here feeds the random picks that createEkey draws, so the ekey differs from run to
    // run.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_ekey = QString::fromStdString(
        proto::createEkey([](unsigned n) { return static_cast<unsigned>(std::rand()) % n; }));
    QLOG_DEBUG(L"device mac code %s, type \"%s\"", m_macCode.toStdWString().c_str(),
               m_deviceType.toStdWString().c_str());
}

QUser::~QUser() = default;

void QUser::shutdown()
{
    if (m_coreRunning) {
        m_coreRunning = false;
        HttpRequest::stopManager();
    }
}

void QUser::dropPendingReplies()
{
    // Every reply and token-invalid connection captured the old value, so all replies in flight
    // are ignored from now on, including those already waiting in the event queue.
    ++m_replyGeneration;
}

void QUser::setProduct(const QDtaProduct& product)
{
    m_product = product;
    // The identity is stored per product id, so changing the product reloads source, device code
    // and kid.
    init();
}

void QUser::init()
{
    bool usable = false;
    // The first store that yields both a device code and a source wins. When none does, the fields
    // keep the values read from the last store tried.
    for (const char* key : kIdentityKeys) {
        if (readIdentityAt(QString::fromLatin1(key))) {
            usable = true;
            break;
        }
    }
    // Fallback: the upper-case md5 hex of the mac code, so the same mac code always gives the same
    // device code.
    if (!usable) {
        // A "guid" without a "source" is not trusted either.
        m_deviceCode = QString::fromStdString(toUpper(md5Hex(m_macCode.toUtf8().toStdString())));
    }
    QLOG_DEBUG(L"init source %s, device code %s", m_source.toStdWString().c_str(),
               m_deviceCode.toStdWString().c_str());
}

bool QUser::readIdentityAt(const QString& key)
{
    const auto registry = plat::openRegistry(key);
    const QString group = m_product.getId() + QLatin1Char('/');
    m_source = registry->value(group + QStringLiteral("source")).toString();
    m_deviceCode = registry->value(group + QStringLiteral("guid")).toString();
    m_kid = registry->value(group + QStringLiteral("kid")).toString();

    const QString shared = QString::fromLatin1(kSharedGroup) + QLatin1Char('/');
    // The numeric user id lives in a group shared by the maker's products, so they all read the
    // same id.
    m_userId = registry->value(shared + QStringLiteral("userId"), 0).toInt();
    // A missing or non-positive id is drawn again until it is positive, then written back. This
    // happens for each store tried, so a store passed over for lacking a source can still receive
    // an id.
    if (m_userId <= 0) {
        do {
            m_userId = createNumberId();
        } while (m_userId <= 0);
        registry->setValue(shared + QStringLiteral("userId"), m_userId);
        registry->sync();
        if (registry->status() != QSettings::NoError) {
            // The id still serves this run; the next start draws another.
            QLOG_WARNING(L"cannot store the device user id in %s", key.toStdWString().c_str());
        }
    }
    // A product without a guid of its own takes the shared one.
    if (m_deviceCode.isEmpty()) {
        m_deviceCode = registry->value(shared + QStringLiteral("guid")).toString();
    }
    return !m_deviceCode.isEmpty() && !m_source.isEmpty();
}

const QDtaProduct& QUser::getProduct() const
{
    return m_product;
}

void QUser::login(const QString& token)
{
    // Login state is just these two fields; nothing is written to disk here.
    m_token = token;
    m_isLogin = true;
}

void QUser::logout()
{
    m_isLogin = false;
    m_token.clear();
}

void QUser::onTokenInvalid()
{
    // Cleared before the signal, so connected slots already see the logged-out state.
    logout();
    emit tokenInvalid();
}

bool QUser::isLogin() const
{
    return m_isLogin;
}

void QUser::setToken(const QString& token)
{
    m_token = token;
}

const QString& QUser::getToken() const
{
    return m_token;
}

int QUser::getUserId() const
{
    return m_userId;
}

const QString& QUser::getKID() const
{
    return m_kid;
}

const QString& QUser::getSource() const
{
    return m_source;
}

const QString& QUser::getDeviceCode() const
{
    return m_deviceCode;
}

const QString& QUser::getDeviceType() const
{
    return m_deviceType;
}

const QString& QUser::getMacCode() const
{
    return m_macCode;
}

void QUser::setData(const QString& source, const QString& deviceCode)
{
    // An empty argument keeps the current value, so either field can be updated alone.
    if (!source.isEmpty()) {
        m_source = source;
    }
    if (!deviceCode.isEmpty()) {
        m_deviceCode = deviceCode;
    }
    QLOG_DEBUG(L"set data %s---%s", source.toStdWString().c_str(), deviceCode.toStdWString().c_str());
}

void QUser::setMacCode(const QString& macCode)
{
    // Read only by createMacCode, which runs in the constructor, so it takes effect only when
    // called before the first Instance().
    m_presetMacCode = macCode;
}

void QUser::setNickname(const QString& nickname)
{
    m_userInfo.setNickname(nickname);
}

void QUser::setUserInfo(const QUserInfo& info)
{
    m_userInfo = info;
}

const QUserInfo& QUser::getUserInfo() const
{
    return m_userInfo;
}

void QUser::online()
{
    if (m_product.getId().isEmpty()) {
        // A report without a product would use up the day for nothing.
        QLOG_INFO(L"online report skipped: no product set");
        return;
    }
    if (!CSetting::isOpen()) {
        // Without the store the day cannot be marked, and every call would report.
        QLOG_WARNING(L"online report skipped: the settings store is not open");
        return;
    }
    // A clock injected through setClock replaces the system time.
    const qint64 now = m_clock ? m_clock() : getCurrentTime();
    const qint64 today = startOfLocalDay(now);
    const qint64 last = CSetting::getInt64(QStringLiteral("common"), QStringLiteral("online"), 0);
    // Example: the last report was stamped with midnight of day D. A call at 23:00 on D gives
    // today equal to last and returns; a call at 00:05 on D+1 gives a later midnight and reports.
    if (today <= last) {
        return;
    }
    // Marked first: a failed report is not repeated the same day.
    CSetting::setValue(QStringLiteral("common"), QStringLiteral("online"), today);
    httpOnline();
}

void QUser::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString QUser::deviceTypeName(int windowsVersion)
{
    // Any code not listed gives an empty name, which then travels as the device id in the requests
    // that send m_deviceType.
    switch (windowsVersion) {
    case 0x01:
        return QStringLiteral("Windows 32s");
    case 0x02:
        return QStringLiteral("Windows 95");
    case 0x03:
        return QStringLiteral("Windows 98");
    case 0x04:
        return QStringLiteral("Windows Me");
    case 0x0f:
        return QStringLiteral("Windows DOS");
    case 0x10:
        return QStringLiteral("Windows NT");
    case 0x20:
        // The server has always been sent this spelling.
        return QStringLiteral("Windwos 2000");
    case 0x30:
        return QStringLiteral("Windows XP");
    case 0x40:
        return QStringLiteral("Windows 2003");
    case 0x80:
        return QStringLiteral("Windows Vista");
    case 0x90:
        return QStringLiteral("Windows 7");
    case 0xa0:
        return QStringLiteral("Windows 8");
    case 0xb0:
        return QStringLiteral("Windows 8.1");
    case 0xc0:
        return QStringLiteral("Windows 10");
    case 0xf0:
        return QStringLiteral("Windows NT Base");
    default:
        return QString();
    }
}

QString QUser::serviceBaseUrl()
{
    QString base = serviceValue("api_base");
    // Parsed in strict mode, so malformed text makes the URL invalid instead of being silently
    // corrected.
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An unset value quietly uses the default; only a value that is set but unusable is logged.
    if (base.isEmpty()) {
        return QString::fromLatin1(kDefaultApiBase);
    }
    // A query or fragment is refused because request paths such as "api/sms?" are appended to the
    // base as plain text.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        QLOG_ERROR(L"service/api_base \"%s\" is no http(s) address; using %S", base.toStdWString().c_str(),
                   kDefaultApiBase);
        return QString::fromLatin1(kDefaultApiBase);
    }
    // A base without a final slash gains one, so the appended path starts a new segment.
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base;
}

QString QUser::serviceCaFile()
{
    return serviceValue("ca_file");
}

void QUser::setServiceSettings(const QString& baseUrl, const QString& caFile)
{
    // Empty values are stored as they are and read back as unset, which means the default base and
    // no CA override.
    QGlobalSettings::setValue(QStringLiteral("service"), QStringLiteral("api_base"), baseUrl);
    QGlobalSettings::setValue(QStringLiteral("service"), QStringLiteral("ca_file"), caFile);
}

QString QUser::createMacCode()
{
    // A preset value skips the disk query entirely.
    if (!m_presetMacCode.isEmpty()) {
        return m_presetMacCode;
    }
    // The default serial stands whenever the query cannot start, returns no rows or throws.
    std::string serial = proto::kDefaultDiskSerial;
    CWmiQuery query;
    try {
        if (query.init()) {
            std::vector<std::wstring> rows;
            // Only the first returned row's PNPDeviceID is used.
            if (query.query(L"select * from Win32_DiskDrive", L"PNPDeviceID", rows) && !rows.empty()) {
                serial = wideToUtf8(rows.front());
            }
        }
    } catch (const std::exception&) {
        serial = proto::kDefaultDiskSerial;
    }
    // Released on every path, including after an exception.
    query.release();
    return QString::fromStdString(proto::macCodeFromSerial(serial));
}

int QUser::createCrcCode(const QByteArray& bytes)
{
    return proto::createCrcCode(bytes.toStdString());
}

QString QUser::generateDeviceType()
{
    // plat::windowsVersion supplies the code that deviceTypeName turns into a name.
    return deviceTypeName(plat::windowsVersion());
}

QString QUser::createAccessToken()
{
    // Computed once in the constructor from the current time and the mac code; createRequest then
    // sends it unchanged in each request's accessToken header.
    return QString::fromStdString(proto::createAccessToken(getCurrentTime(), m_macCode.toStdString()));
}

std::shared_ptr<HRequest> QUser::createRequest(const QString& path, const std::map<QString, QString>& params,
                                               int httpType)
{
    // Applied per request, so a CA file changed in the settings is used from the next request on.
    useServiceCaFile();
    auto request = std::make_shared<HRequest>();
    request->setUrl(serviceBaseUrl() + path);
    request->setHttpType(static_cast<unsigned char>(httpType));
    // The caller's parameters are appended first, in the map's key order, followed by the common
    // ones.
    for (const auto& param : params) {
        request->appendParam(param.first, param.second);
    }
    request->appendParam(QStringLiteral("mac_code"), m_macCode);
    request->appendParam(QStringLiteral("os"), QStringLiteral("1"));
    request->appendHeader(QStringLiteral("os"), QStringLiteral("win"));
    request->appendHeader(QStringLiteral("version"), m_product.getVersion());
    request->appendParam(QStringLiteral("source"), m_source);
    request->appendParam(QStringLiteral("device_code"), m_deviceCode);
    request->appendParam(QStringLiteral("source_soft_id"), m_product.getId());
    request->appendHeader(QStringLiteral("soft"), m_product.getId());
    request->appendParam(QStringLiteral("token"), m_token);
    request->appendHeader(QStringLiteral("accessToken"), m_accessToken);
    request->appendParam(QStringLiteral("api_version"), QStringLiteral("2"));
    request->appendParam(QStringLiteral("ekey"), m_ekey);
    const QString baidu = QStringLiteral("baidu");
    const QString strategy = CSetting::getString(baidu, QStringLiteral("strategy"), QString());
    const QString bdVid = CSetting::getString(baidu, QStringLiteral("bdVid"), QString());
    const QString qhclickid = CSetting::getString(baidu, QStringLiteral("qhclickid"), QString());
    // These stored values are added only when present, so an unset key never appears in the
    // request.
    if (!strategy.isEmpty()) {
        request->appendParam(QStringLiteral("strategy"), strategy);
    }
    if (!qhclickid.isEmpty()) {
        request->appendParam(QStringLiteral("qhclickid"), qhclickid);
    }
    if (!bdVid.isEmpty()) {
        request->appendParam(QStringLiteral("bdVid"), bdVid);
    }
    if (!m_kid.isEmpty()) {
        request->appendParam(QStringLiteral("kid"), m_kid);
    }
    // Captured so that a token-invalid signal from a request made before dropPendingReplies does
    // not log the user out.
    const quint64 generation = m_replyGeneration;
    connect(request.get(), &HRequest::tokenInvalid, this, [this, generation] {
        if (generation == m_replyGeneration) {
            onTokenInvalid();
        }
    });
    return request;
}

void QUser::doPost(const QString& path, const std::map<QString, QString>& params, int httpType,
                   const QObject* receiver, const char* slot)
{
    // Asynchronous: the request is queued, and the answer reaches the slot through the event loop.
    send(createRequest(path, params, httpType), receiver, slot);
}

bool QUser::doExec(const QString& path, const std::map<QString, QString>& params, int httpType,
                   Json::Value& data, QString& error)
{
    // Synchronous: exec blocks the calling thread until data and error are filled.
    return createRequest(path, params, httpType)->exec(data, error);
}

void QUser::send(const std::shared_ptr<HRequest>& request, const QObject* receiver, const char* slot)
{
    // Without a receiver or slot the request is still sent, but its answer is not observed.
    if (receiver && slot) {
        const QMetaMethod method = replySlot(receiver, slot);
        if (method.isValid()) {
            // The generation is compared when the reply is delivered, not when
            // it was emitted: a queued call already waiting in the event loop
            // is dropped as well.
            QPointer<QObject> target(const_cast<QObject*>(receiver));
            const quint64 generation = m_replyGeneration;
            // With the receiver as context, Qt runs the lambda in the receiver's thread and drops
            // the connection when the receiver is destroyed. The QPointer covers a receiver
            // deleted between queuing and delivery.
            connect(
                request.get(), &HRequest::jsonFinished, receiver,
                [this, target, method, generation](bool ok, const QValue& data, const QString& error) {
                    if (generation != m_replyGeneration || !target) {
                        QLOG_DEBUG(L"reply for %S dropped", method.methodSignature().constData());
                        return;
                    }
                    // A direct call is enough because the lambda already runs in the receiver's
                    // thread.
                    method.invoke(target, Qt::DirectConnection, Q_ARG(bool, ok), Q_ARG(QValue, data),
                                  Q_ARG(QString, error));
                },
                Qt::QueuedConnection);
        } else {
            // A wrong signature text would leave the caller waiting for nothing.
            QLOG_ERROR(L"no reply slot \"%S\" for %s", slot,
                       HRequest::loggableUrl(request->get_url()).toStdWString().c_str());
        }
    }
    // Queued even when the slot text was not found, so the server still receives the call.
    QHttpClient::Instance()->addRequest(request);
}

void QUser::httpMethod(const QString& path, Params params, const QObject* receiver, const char* slot)
{
    // params arrives as a copy, so the caller's map is unchanged; site and soft_id overwrite any
    // values the caller gave for those keys.
    params[QStringLiteral("site")] = QStringLiteral("1");
    params[QStringLiteral("soft_id")] = m_product.getId();
    doPost(path, params, HTTP_TYPE_GET, receiver, slot);
}

bool QUser::httpMethod(const QString& path, Params params, Json::Value& data, QString& error)
{
    params[QStringLiteral("site")] = QStringLiteral("1");
    params[QStringLiteral("soft_id")] = m_product.getId();
    return doExec(path, params, HTTP_TYPE_GET, data, error);
}

void QUser::postMethod(const QString& path, Params params, const QObject* receiver, const char* slot)
{
    params[QStringLiteral("site")] = QStringLiteral("1");
    params[QStringLiteral("soft_id")] = m_product.getId();
    doPost(path, params, HTTP_TYPE_POST, receiver, slot);
}

bool QUser::postMethod(const QString& path, Params params, Json::Value& data, QString& error)
{
    params[QStringLiteral("site")] = QStringLiteral("1");
    params[QStringLiteral("soft_id")] = m_product.getId();
    return doExec(path, params, HTTP_TYPE_POST, data, error);
}

void QUser::httpLoginByDevice(const QObject* receiver, const char* slot)
{
    QLOG_DEBUG(L"device login, mac code %s", m_macCode.toStdWString().c_str());
    useServiceCaFile();
    // The server knows this device by its device code, sent under "mac_code";
    // the request carries nothing else that identifies the session.
    auto request = std::make_shared<HRequest>();
    // Built by hand instead of through createRequest, so it carries no token, headers, ekey or
    // stored extra values, and no token-invalid handler is attached.
    request->setUrl(serviceBaseUrl() + QStringLiteral("api/login_device?"));
    request->setHttpType(HTTP_TYPE_POST);
    request->appendParam(QStringLiteral("curr_ver"), m_product.getVersion());
    request->appendParam(QStringLiteral("device_id"), m_deviceType);
    request->appendParam(QStringLiteral("mac_code"), m_deviceCode);
    request->appendParam(QStringLiteral("os"), QStringLiteral("1"));
    request->appendParam(QStringLiteral("soft_id"), m_product.getId());
    request->appendParam(QStringLiteral("source"), m_source);
    send(request, receiver, slot);
}

void QUser::httpGetUserInfo(const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/mem_profile?"), {}, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpGetProductInfo(const QObject* receiver, const char* slot)
{
    // Because it calls doPost directly, it adds site and soft_id itself; the id also appears in
    // the path.
    const Params params = {
        {QStringLiteral("site"), QStringLiteral("1")},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/product/info/%1/?").arg(m_product.getId()), params, HTTP_TYPE_GET, receiver,
           slot);
}

void QUser::httpGetWechatQrcode(const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("device_id"), m_deviceType},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/ewm?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpGetWechatUrl(const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("device_id"), m_deviceType},
        {QStringLiteral("site"), QStringLiteral("1")},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/open-wx-login?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpGetQQLoginSite(const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("device_id"), m_deviceType},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/get_qq_site?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpCheckLogin(const QString& temporaryId, const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("device_id"), m_deviceType},
        {QStringLiteral("soft_id"), m_product.getId()},
        {QStringLiteral("temporary_id"), temporaryId},
    };
    doPost(QStringLiteral("api/getToken?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpGetPhoneCode(const QString& phone, const QObject* receiver, const char* slot)
{
    // This one request has always sent the mac code as its device id.
    const Params params = {
        {QStringLiteral("device_id"), m_macCode},
        {QStringLiteral("phone"), phone},
    };
    doPost(QStringLiteral("api/sms?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpLoginByPhone(const QString& phone, const QString& code, const QObject* receiver,
                             const char* slot)
{
    const Params params = {
        {QStringLiteral("code"), code},
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("device_id"), m_deviceType},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/login_phone?"), params, HTTP_TYPE_POST, receiver, slot);
}

void QUser::httpGetVersionInfo(const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    // Delegates to the overload, which also lets callers send their own parameters to the same
    // endpoint.
    httpGetVersionInfo(params, receiver, slot);
}

void QUser::httpGetVersionInfo(const Params& params, const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/config/update?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpGetRecommendProduct(const QObject* receiver, const char* slot)
{
    const Params params = {
        {QStringLiteral("site"), QStringLiteral("1")},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/product/recommend?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpOnline()
{
    const Params params = {
        {QStringLiteral("curr_ver"), m_product.getVersion()},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    // No receiver, so the reply is not observed; online() has already marked the day before this
    // runs.
    doPost(QStringLiteral("api/report/online?"), params, HTTP_TYPE_POST, nullptr, nullptr);
}

void QUser::httpReportEvent(const QString& eventId)
{
    const Params params = {
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("soft_id"), m_product.getId()},
    };
    doPost(QStringLiteral("api/report/event?"), params, HTTP_TYPE_GET, nullptr, nullptr);
}

void QUser::httpBaiduOcpcRecord(const QObject* receiver, const char* slot)
{
    const Params params = {{QStringLiteral("soft_id"), m_product.getId()}};
    doPost(QStringLiteral("api/ocpcRecord?"), params, HTTP_TYPE_GET, receiver, slot);
}

void QUser::httpBaiduPopularize(const QString& strategy, const QString& bdVid, const QObject* receiver,
                                const char* slot)
{
    const Params params = {
        {QStringLiteral("bdVid"), bdVid},
        {QStringLiteral("eventType"), QStringLiteral("3")},
        {QStringLiteral("strategy"), strategy},
    };
    doPost(QStringLiteral("api/popularize/baidu?"), params, HTTP_TYPE_POST, receiver, slot);
}

void QUser::httpLogout(const QObject* receiver, const char* slot)
{
    // Goes through createRequest, which reads m_token at call time, so it must be called before
    // logout() clears the token for the server to see which session ends.
    doPost(QStringLiteral("api/logout?"), {}, HTTP_TYPE_POST, receiver, slot);
}

// Only the caller's map plus the common parameters from createRequest; site and soft_id are not
// added here, and the same holds for the calls below.
void QUser::httpBindPhone(const Params& params, const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/bind-phone?"), params, HTTP_TYPE_POST, receiver, slot);
}

void QUser::httpBindEmail(const Params& params, const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/bind-email?"), params, HTTP_TYPE_POST, receiver, slot);
}

void QUser::httpSetPassword(const Params& params, const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/set-pwd?"), params, HTTP_TYPE_POST, receiver, slot);
}

void QUser::httpGetInstallInfo(const Params& params, const QObject* receiver, const char* slot)
{
    doPost(QStringLiteral("api/config/soft_down?"), params, HTTP_TYPE_GET, receiver, slot);
}
