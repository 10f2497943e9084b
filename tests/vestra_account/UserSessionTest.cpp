// QUser's device identity, registry identity and login state.

#include "QUser.h"

#include "AccountProtocol.h"
#include "DiskId.h"
#include "Registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace {

const char kWow[] = "HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node";
const char kSoftware[] = "HKEY_CURRENT_USER\\SOFTWARE";
const char kProduct[] = "torvane_win";

using Values = std::map<QString, QVariant>; // "group/value" -> value

// One registry location as the fixture wants it; nullptr leaves no file.
void writeLocation(const char* key, const Values* values)
{
    const QString path = plat::registryFilePath(key);
    QFile::remove(path);
    if (!values) {
        return;
    }
    const auto registry = plat::openRegistry(key);
    for (const auto& value : *values) {
        registry->setValue(value.first, value.second);
    }
    registry->sync();
    ASSERT_EQ(registry->status(), QSettings::NoError);
}

QVariant storedValue(const char* key, const QString& name)
{
    if (!QFile::exists(plat::registryFilePath(key))) {
        return QVariant();
    }
    return plat::openRegistry(key)->value(name);
}

QString upperMd5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex())
        .toUpper();
}

QUser& session()
{
    return *QUser::Instance();
}

// Fault: the table's numbers mapped to the wrong names (the spelling the
// server knows included), or an unknown version given a name.
TEST(UserDevice, DeviceTypeTable)
{
    const std::pair<int, const char*> table[] = {
        {0x01, "Windows 32s"},
        {0x02, "Windows 95"},
        {0x03, "Windows 98"},
        {0x04, "Windows Me"},
        {0x0f, "Windows DOS"},
        {0x10, "Windows NT"},
        {0x20, "Windwos 2000"},
        {0x30, "Windows XP"},
        {0x40, "Windows 2003"},
        {0x80, "Windows Vista"},
        {0x90, "Windows 7"},
        {0xa0, "Windows 8"},
        {0xb0, "Windows 8.1"},
        {0xc0, "Windows 10"},
        {0xf0, "Windows NT Base"},
        {0, ""},
        {0x50, ""},
        {0xd0, ""},
        {-1, ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(QUser::deviceTypeName(row.first), QString::fromLatin1(row.second)) << row.first;
    }
    EXPECT_TRUE(session().getDeviceType().isEmpty()) << "this system is no Windows";
}

// Fault: a mac code of the wrong shape or with check digits the server's
// verifier refuses; a preset mac code leaking into an existing session.
TEST(UserDevice, MacCode)
{
    const QString mac = session().getMacCode();
    EXPECT_TRUE(QRegularExpression("^W[0-9A-F]{9}[0-9]{2}$").match(mac).hasMatch()) << mac.toStdString();
    EXPECT_TRUE(proto::verifyMacCode(mac.toStdString()));
    // The disk query answers from the machine's identifier; without one the
    // fixed serial stands in.
    const QString disk = plat::diskIdentifier();
    const std::string serial = disk.isEmpty() ? std::string(proto::kDefaultDiskSerial) : disk.toStdString();
    EXPECT_EQ(mac.toStdString(), proto::macCodeFromSerial(serial));

    QUser::setMacCode("W0000000000X");
    EXPECT_EQ(session().getMacCode(), mac) << "takes effect only for later instances";
    {
        QUser later;
        EXPECT_EQ(later.getMacCode(), "W0000000000X");
    }
    QUser::setMacCode(QString());
}

// Fault: the location order, the "usable" rule, the shared group or the
// user id bookkeeping of the registry identity.
TEST(UserDevice, RegistryIdentityTable)
{
    const QString mac = session().getMacCode();
    const QString p = QString::fromLatin1(kProduct) + "/";
    const Values wowFull = {{p + "source", "wowsrc"}, {p + "guid", "WOWGUID"}, {p + "kid", "k1"}};
    const Values softFull = {
        {p + "source", "softsrc"}, {p + "guid", "SOFTGUID"}, {"broskglobal/userId", 555}};
    const Values guidsOnly = {{p + "guid", "G1"}, {"broskglobal/guid", "G2"}, {"broskglobal/userId", 11}};
    const Values softGuidOnly = {{p + "guid", "G3"}, {"broskglobal/userId", 12}};
    const Values sharedGuid = {
        {p + "source", "s"}, {"broskglobal/guid", "SHARED"}, {"broskglobal/userId", 77}};
    const Values noUserId = {{p + "kid", "k2"}};

    const struct
    {
        const char* name;
        const Values* wow;
        const Values* software;
        QString source;
        QString deviceCode;
        QString kid;
        int userId;           // 0: a new one
        bool softwareTouched; // the second location's file gains a "userId"
    } cases[] = {
        {"first location usable, second never read", &wowFull, &softFull, "wowsrc", "WOWGUID", "k1", 0,
         false},
        {"no source anywhere: guid ignored", &guidsOnly, &softGuidOnly, "", upperMd5(mac), "", 12, false},
        {"guid only in the shared group", &sharedGuid, &softFull, "s", "SHARED", "", 77, false},
        {"first unusable, second replaces all", &noUserId, &softFull, "softsrc", "SOFTGUID", "", 555, false},
        {"nothing anywhere", nullptr, nullptr, "", upperMd5(mac), "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeLocation(kWow, c.wow);
        writeLocation(kSoftware, c.software);
        const QVariant softwareIdBefore = storedValue(kSoftware, "broskglobal/userId");
        session().setProduct(QDtaProduct(AppTypeTorvane, kProduct, "Torvane", "1.0"));
        EXPECT_EQ(session().getSource(), c.source);
        EXPECT_EQ(session().getDeviceCode(), c.deviceCode);
        EXPECT_EQ(session().getKID(), c.kid);
        EXPECT_GT(session().getUserId(), 0);
        EXPECT_LT(session().getUserId(), 1000000000);
        if (c.userId != 0) {
            EXPECT_EQ(session().getUserId(), c.userId);
        } else {
            const char* written = c.softwareTouched ? kSoftware : kWow;
            EXPECT_EQ(session().getUserId(), storedValue(written, "broskglobal/userId").toInt());
        }
        if (!c.softwareTouched) {
            EXPECT_EQ(storedValue(kSoftware, "broskglobal/userId"), softwareIdBefore);
        }
    }
}

// Fault: the user id drawn again although one is stored, or not written at
// each location that lacks it, or the first location's id used after the
// second was read.
TEST(UserDevice, UserIdWrittenOnceAndKept)
{
    writeLocation(kWow, nullptr);
    writeLocation(kSoftware, nullptr);
    session().setProduct(QDtaProduct(AppTypeTorvane, kProduct, "Torvane", "1.0"));
    const int wowId = storedValue(kWow, "broskglobal/userId").toInt();
    const int softwareId = storedValue(kSoftware, "broskglobal/userId").toInt();
    EXPECT_GT(wowId, 0);
    EXPECT_GT(softwareId, 0);
    EXPECT_EQ(session().getUserId(), softwareId);

    session().setProduct(QDtaProduct(AppTypeTorvane, kProduct, "Torvane", "1.0"));
    EXPECT_EQ(session().getUserId(), softwareId);
    EXPECT_EQ(storedValue(kWow, "broskglobal/userId").toInt(), wowId);
    EXPECT_EQ(storedValue(kSoftware, "broskglobal/userId").toInt(), softwareId);

    // A stored 0 counts as missing.
    writeLocation(kWow, nullptr);
    const Values zero = {{"broskglobal/userId", 0}};
    writeLocation(kSoftware, &zero);
    session().setProduct(QDtaProduct(AppTypeTorvane, kProduct, "Torvane", "1.0"));
    EXPECT_GT(storedValue(kSoftware, "broskglobal/userId").toInt(), 0);
    EXPECT_EQ(session().getUserId(), storedValue(kSoftware, "broskglobal/userId").toInt());
}

// Fault: setData replacing a value with an empty argument.
TEST(UserDevice, SetDataKeepsWhatIsNotGiven)
{
    session().setData("src1", "DEV1");
    session().setData("", "DEV2");
    EXPECT_EQ(session().getSource(), "src1");
    EXPECT_EQ(session().getDeviceCode(), "DEV2");
    session().setData("src2", "");
    EXPECT_EQ(session().getSource(), "src2");
    EXPECT_EQ(session().getDeviceCode(), "DEV2");
}

// Fault: logout announcing itself, onTokenInvalid not announcing (or
// announcing more than once), setToken touching the login flag.
TEST(UserSession, LoginState)
{
    QUser& user = session();
    QSignalSpy invalid(&user, &QUser::tokenInvalid);
    QSignalSpy refresh(&user, &QUser::refreshUser);

    user.login("t1");
    EXPECT_TRUE(user.isLogin());
    EXPECT_EQ(user.getToken(), "t1");
    user.logout();
    EXPECT_FALSE(user.isLogin());
    EXPECT_TRUE(user.getToken().isEmpty());
    EXPECT_EQ(invalid.count(), 0);

    user.setToken("t2");
    EXPECT_FALSE(user.isLogin());
    EXPECT_EQ(user.getToken(), "t2");
    user.login("t3");
    user.setToken("t4");
    EXPECT_TRUE(user.isLogin());

    user.onTokenInvalid();
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_FALSE(user.isLogin());
    EXPECT_TRUE(user.getToken().isEmpty());
    user.onTokenInvalid();
    EXPECT_EQ(invalid.count(), 2);
    EXPECT_EQ(refresh.count(), 0);

    QUserInfo info;
    info.setNickname("before");
    info.setId(5);
    user.setUserInfo(info);
    user.setNickname("after");
    EXPECT_EQ(user.getUserInfo().getNickname(), "after");
    EXPECT_EQ(user.getUserInfo().getId(), 5);
    user.logout();
    EXPECT_EQ(user.getUserInfo().getId(), 5) << "the record outlives a logout";
}

} // namespace
