#include "QUserHelp.h"

#include "CProcessProbe.h"
#include "CSetting.h"
#include "HRequest.h"
#include "QCommonMethod.h"
#include "QGlobalSettings.h"
#include "QGlobalUser.h"
#include "QHttpClient.h"
#include "QLoginDialog.h"
#include "QMsgBox.h"
#include "ProgramInfo.h"
#include "QUser.h"
#include "QWechatLoginDialog.h"
#include "logger.h"

#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <optional>

namespace {

const QString kUser = QStringLiteral("user");
const QString kBaidu = QStringLiteral("baidu");

// Whether the desktop WeChat runs under this user. The process list is read
// off the GUI thread; one that does not come within 30 s counts as WeChat
// not running.
bool isWechatRunning()
{
    return CProcessProbe::isRunning(
        {QStringLiteral("WeChat.exe"), QStringLiteral("wechat.exe"), QStringLiteral("Weixin.exe")}, 30000);
}

// A scalar member of a reply as text; missing or null gives an empty text.
// Arrays and objects are no text: nullopt.
std::optional<QString> textMember(const QValue& data, const char* name)
{
    const QValue& value = data[name];
    if (value.isNull()) {
        return QString();
    }
    if (value.isArray() || value.isObject()) {
        return std::nullopt;
    }
    return jsonx::asQString(value);
}

// A boolean member: true/false or a number; missing or null gives false.
std::optional<bool> boolMember(const QValue& data, const char* name)
{
    const QValue& value = data[name];
    if (value.isNull()) {
        return false;
    }
    if (value.isBool()) {
        return value.asBool();
    }
    if (value.isIntegral()) {
        return value.asLargestInt() != 0;
    }
    return std::nullopt;
}

// An integer member: a number within int or a text of digits.
std::optional<int> intMember(const QValue& data, const char* name)
{
    const QValue& value = data[name];
    if (value.isInt()) {
        return value.asInt();
    }
    if (value.isString()) {
        bool ok = false;
        const int number = jsonx::asQString(value).trimmed().toInt(&ok);
        if (ok) {
            return number;
        }
    }
    return std::nullopt;
}

// The account as the last successful reply left it in config.ini.
QUserInfo storedUserInfo()
{
    QUserInfo info;
    info.setNickname(QGlobalUser::getString(kUser, QStringLiteral("nickname"), QString()));
    info.setId(QGlobalUser::getInt(kUser, QStringLiteral("user_id"), 0));
    info.setRegType(static_cast<QRegType>(QGlobalUser::getInt(kUser, QStringLiteral("reg_type"), 0)));
    return info;
}

} // namespace

QUserHelp::QUserHelp(QWidget* parent, QObject* parentObject) : QObject(parentObject), m_parent(parent)
{
    QGlobalUser::init();
    // common.ini (beside the programs) may name the account server; the
    // online report below must already go there.
    QGlobalSettings::load(plat::moduleDir() + QStringLiteral("/common.ini"));
    const auto& user = QUser::Instance();
    user->online();
    connect(user.get(), SIGNAL(tokenInvalid()), this, SLOT(onTokenInvalid()));
    connect(user.get(), SIGNAL(refreshUser()), this, SLOT(onRefreshUser()));
    baiduRecommend();
}

QUserHelp::~QUserHelp() = default;

bool QUserHelp::loginByDevice()
{
    const auto& user = QUser::Instance();
    if (!user->isLogin()) {
        user->httpLoginByDevice(this, SLOT(onHttpLoginByDevice(bool, const QValue&, const QString&)));
    }
    return true;
}

bool QUserHelp::login()
{
    if (m_oneClickLogin) {
        return loginWechat();
    }
    if (QUser::Instance()->isLogin()) {
        return true;
    }
    return runLoginDialog();
}

bool QUserHelp::loginByWechat(QWidget* parent)
{
    if (QUser::Instance()->isLogin()) {
        return true;
    }
    return runWechatDialog(parent);
}

bool QUserHelp::loginWechat()
{
    if (QUser::Instance()->isLogin()) {
        return true;
    }
    if (isWechatRunning() && runWechatDialog(m_parent)) {
        return true;
    }
    return runLoginDialog();
}

bool QUserHelp::runLoginDialog()
{
    int result = QDialog::Rejected;
    {
        QLoginDialog dialog(m_parent);
        result = dialog.execActive();
    }
    if (result != QDialog::Accepted) {
        return false;
    }
    requestAccount();
    return true;
}

bool QUserHelp::runWechatDialog(QWidget* parent)
{
    int result = QDialog::Rejected;
    {
        QWechatLoginDialog dialog(parent);
        result = dialog.exec();
    }
    if (result != QDialog::Accepted) {
        return false;
    }
    requestAccount();
    return true;
}

bool QUserHelp::preLogin()
{
    QString token;
    // An empty or undecryptable cache is no session: logging in with an empty
    // token would only show an account that the server does not know.
    const bool found = m_tokenCache.readToken(token);
    if (found) {
        const auto& user = QUser::Instance();
        user->login(token);
        user->httpGetUserInfo(this, SLOT(onHttpGetUserInfo(bool, const QValue&, const QString&)));
    }
    requestProductInfoLater();
    return found;
}

bool QUserHelp::autoLogin()
{
    QString token;
    if (!m_tokenCache.readToken(token)) {
        return false;
    }
    const auto& user = QUser::Instance();
    user->login(token);
    const QUserInfo info = storedUserInfo();
    user->setUserInfo(info);
    saveAvatar(info);
    return true;
}

void QUserHelp::logout()
{
    // The stored values still name the cache file.
    m_tokenCache.removeToken();
    QUser::Instance()->logout();
    QGlobalUser::setValue(kUser, QStringLiteral("user_id"), 0);
    QGlobalUser::setValue(kUser, QStringLiteral("nickname"), QString());
    QGlobalUser::setValue(kUser, QStringLiteral("reg_type"), QString());
}

void QUserHelp::setParentWidget(QWidget* parent)
{
    m_parent = parent;
}

void QUserHelp::enableOneClickLogin(bool enable)
{
    m_oneClickLogin = enable;
}

void QUserHelp::setFollowUpDelay(int milliseconds)
{
    m_followUpDelay = milliseconds;
}

void QUserHelp::requestAccount()
{
    QUser::Instance()->httpGetUserInfo(this, SLOT(onHttpGetUserInfo(bool, const QValue&, const QString&)));
    requestProductInfoLater();
}

void QUserHelp::requestProductInfoLater()
{
    // Tied to this object: a destroyed helper sends nothing.
    QTimer::singleShot(m_followUpDelay, this, [this] {
        QUser::Instance()->httpGetProductInfo(
            this, SLOT(onHttpGetProductInfo(bool, const QValue&, const QString&)));
    });
}

void QUserHelp::onHttpLoginByDevice(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QMsgBox::showError(msg, 1);
        return;
    }
    const std::optional<QString> token = val.isObject() ? textMember(val, "token") : std::nullopt;
    if (!token) {
        QLOG_WARNING(L"device login: the reply holds no readable token");
        QMsgBox::showError(tr("登录失败，请稍后重试"), 1);
        return;
    }
    if (token->isEmpty()) {
        return;
    }
    QUser::Instance()->login(*token);
    requestAccount();
}

void QUserHelp::onHttpGetUserInfo(bool bSuccess, const QValue& val, const QString& msg)
{
    const auto& user = QUser::Instance();
    if (bSuccess && val.isObject()) {
        const QUserInfo info(val);
        user->setUserInfo(info);
        QGlobalUser::setValue(kUser, QStringLiteral("user_id"), info.getId());
        QGlobalUser::setValue(kUser, QStringLiteral("nickname"), info.getNickname());
        QGlobalUser::setValue(kUser, QStringLiteral("reg_type"), static_cast<int>(info.getRegType()));
        saveAvatar(info);
        saveUserToken(info);
        emit signal_login(info.getNickname());
        return;
    }
    if (bSuccess) {
        QLOG_WARNING(L"account profile: the reply's data is no object");
    }
    if (!user->isLogin()) {
        // The server rejected the token (the session ended before this
        // reply arrived): announcing the stored account would show a login
        // that no longer exists.
        QLOG_INFO(L"account profile failed after the session ended: %s", msg.toStdWString().c_str());
        return;
    }
    // Offline or a server error: the account as it was last known.
    const QUserInfo info = storedUserInfo();
    user->setUserInfo(info);
    saveAvatar(info);
    emit signal_login(info.getNickname());
}

void QUserHelp::onHttpGetProductInfo(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QLOG_INFO(L"product information: %s", msg.toStdWString().c_str());
        return;
    }
    const std::optional<int> method = val.isObject() ? intMember(val, "scan_login_method") : std::nullopt;
    if (!method) {
        QLOG_WARNING(L"product information: no readable \"scan_login_method\"");
        return;
    }
    CSetting::setValue(QStringLiteral("package"), QStringLiteral("scan_method"), *method);
    CSetting::refresh();
}

void QUserHelp::saveUserToken(const QUserInfo& info)
{
    Q_UNUSED(info)
    // The name comes from the stored values, which the caller has just written.
    m_tokenCache.saveToken(QUser::Instance()->getToken());
}

void QUserHelp::saveAvatar(const QUserInfo& info)
{
    const QString path = QGlobalUser::getAvatarPath() + QStringLiteral("avatar_%1.png").arg(info.getId());
    QGlobalUser::setValue(kUser, QStringLiteral("avatar"), path);
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        QPixmap picture;
        if (QCommonMethod::loadServerPicture(bytes, picture)) {
            emit signal_avatar(QCommonMethod::createRoundPixmap(picture));
            return;
        }
        // An earlier version saved what it could decode at any size; such a
        // picture would cost as much at every start. It goes, and the
        // server's current one is asked for.
        QFile::remove(path);
    }
    auto request = std::make_shared<HRequest>();
    request->setUrl(info.getAvatar());
    request->setHttpType(HTTP_TYPE_GET);
    request->setResultType(RESULT_TYPE_BYTES);
    connect(
        request.get(), &HRequest::bytesFinished, this,
        [this, path](bool bSuccess, const QByteArray& bytes, const QString& msg) {
            avatarArrived(path, bSuccess, bytes, msg);
        },
        Qt::QueuedConnection);
    QHttpClient::Instance()->addRequest(request);
}

void QUserHelp::onHttpGetAvatar(bool bSuccess, const QByteArray& bytes, const QString& msg)
{
    avatarArrived(QGlobalUser::getString(kUser, QStringLiteral("avatar"), QString()), bSuccess, bytes, msg);
}

void QUserHelp::avatarArrived(const QString& path, bool bSuccess, const QByteArray& bytes, const QString& msg)
{
    // Another account may have been logged in since the request, or nobody
    // any more: what is on screen stays, and the picture goes to its own file.
    const bool current = QUser::Instance()->isLogin() &&
                         path == QGlobalUser::getString(kUser, QStringLiteral("avatar"), QString());
    QPixmap picture;
    // Only a picture that passed the check is kept: a refused one is never
    // saved, so it is not decoded at the next start either.
    if (bSuccess && QCommonMethod::loadServerPicture(bytes, picture)) {
        if (current) {
            emit signal_avatar(QCommonMethod::createRoundPixmap(picture));
        }
        QSaveFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            QLOG_WARNING(L"cannot save the avatar picture");
        }
        return;
    }
    if (!current) {
        return;
    }
    // Shown for now only: the next login tries the download again instead of
    // keeping the stand-in as the account's picture for good.
    QLOG_INFO(L"avatar download failed: %s", (bSuccess ? tr("no picture") : msg).toStdWString().c_str());
    picture.load(QStringLiteral(":/Images/avatar.default.png"));
    emit signal_avatar(QCommonMethod::createRoundPixmap(picture));
}

void QUserHelp::onTokenInvalid()
{
    emit signal_logout();
}

void QUserHelp::onRefreshUser()
{
    QUser::Instance()->httpGetUserInfo(this, SLOT(onHttpGetUserInfo(bool, const QValue&, const QString&)));
}

void QUserHelp::onUserLogout()
{
    logout();
    emit signal_logout();
}

void QUserHelp::baiduRecommend()
{
    if (QUser::Instance()->getProduct().getId().isEmpty()) {
        // The server ties the click to a product; without one the answer
        // would mark the matter settled for nothing.
        QLOG_INFO(L"ad attribution skipped: no product set");
        return;
    }
    if (!CSetting::isOpen()) {
        QLOG_WARNING(L"ad attribution skipped: the settings store is not open");
        return;
    }
    if (!CSetting::getBoolean(kBaidu, QStringLiteral("inited"), false)) {
        QUser::Instance()->httpBaiduOcpcRecord(
            this, SLOT(onHttpBaiduOcpcRecord(bool, const QValue&, const QString&)));
    } else if (!CSetting::getBoolean(kBaidu, QStringLiteral("success"), false)) {
        baiduPopularize();
    }
}

void QUserHelp::baiduPopularize()
{
    const QString strategy = CSetting::getString(kBaidu, QStringLiteral("strategy"), QString());
    const QString bdVid = CSetting::getString(kBaidu, QStringLiteral("bdVid"), QString());
    if (!bdVid.isEmpty()) {
        QUser::Instance()->httpBaiduPopularize(
            strategy, bdVid, this, SLOT(onHttpBaiduPopularize(bool, const QValue&, const QString&)));
    }
}

void QUserHelp::onHttpBaiduOcpcRecord(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QLOG_INFO(L"ad attribution query failed: %s", msg.toStdWString().c_str());
        return;
    }
    if (!val.isObject()) {
        QLOG_WARNING(L"ad attribution query: the reply's data is no object");
        return;
    }
    const std::optional<QString> strategy = textMember(val, "strategy");
    const std::optional<QString> bdVid = textMember(val, "bd_vid");
    const std::optional<QString> qhclickid = textMember(val, "qhclickid");
    const std::optional<bool> matched = boolMember(val, "is_match");
    if (!strategy || !bdVid || !qhclickid || !matched) {
        // Nothing stored: the next start asks again.
        QLOG_WARNING(L"ad attribution query: unreadable reply fields");
        return;
    }
    CSetting::setValue(kBaidu, QStringLiteral("inited"), true);
    CSetting::setValue(kBaidu, QStringLiteral("strategy"), *strategy);
    CSetting::setValue(kBaidu, QStringLiteral("bdVid"), *bdVid);
    CSetting::setValue(kBaidu, QStringLiteral("qhclickid"), *qhclickid);
    CSetting::setValue(kBaidu, QStringLiteral("is_match"), *matched);
    if (*matched) {
        baiduPopularize();
    } else {
        // A device that did not come from an ad has nothing to report.
        CSetting::setValue(kBaidu, QStringLiteral("success"), true);
    }
}

void QUserHelp::onHttpBaiduPopularize(bool bSuccess, const QValue& val, const QString& msg)
{
    Q_UNUSED(val)
    if (bSuccess) {
        CSetting::setValue(kBaidu, QStringLiteral("success"), true);
    } else {
        QLOG_INFO(L"ad conversion report failed: %s", msg.toStdWString().c_str());
    }
}
