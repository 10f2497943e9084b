// QDtaProduct, QUserInfo and QGlobalUser: values that are copied, moved and
// stored.

#include "CGlobal.h"
#include "QDtaProduct.h"
#include "QGlobalUser.h"
#include "QUserInfo.h"

#include "JsonUtil.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>

namespace {

void expectProduct(const QDtaProduct& p, QAppType type, const QString& id, const QString& name,
                   const QString& version)
{
    EXPECT_EQ(p.getAppType(), type);
    EXPECT_EQ(p.getId(), id);
    EXPECT_EQ(p.getName(), name);
    EXPECT_EQ(p.getVersion(), version);
}

// Fault: argument order confused with field order, a copy or moved-to object
// taking the source's parent, self-assignment clearing the values, a moved-from
// object keeping its texts, or assignment replacing the target's parent.
TEST(ProductIdentity, BehavesAsAValue)
{
    QObject owner;
    const QDtaProduct made(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");
    expectProduct(made, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");
    EXPECT_EQ(made.parent(), nullptr);

    QDtaProduct empty(&owner);
    EXPECT_EQ(empty.parent(), &owner);
    EXPECT_TRUE(empty.getId().isEmpty() && empty.getName().isEmpty() && empty.getVersion().isEmpty());

    QDtaProduct parented(&owner);
    parented = made;
    EXPECT_EQ(parented.parent(), &owner) << "assignment keeps the target's own parent";
    expectProduct(parented, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");

    const QDtaProduct copy(parented);
    EXPECT_EQ(copy.parent(), nullptr);
    expectProduct(copy, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");

    QDtaProduct& alias = parented;
    parented = alias;
    parented = std::move(alias);
    expectProduct(parented, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");

    QDtaProduct moved(std::move(parented));
    EXPECT_EQ(moved.parent(), nullptr);
    expectProduct(moved, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");
    EXPECT_TRUE(parented.getId().isEmpty() && parented.getName().isEmpty() &&
                parented.getVersion().isEmpty());

    QDtaProduct other(static_cast<QAppType>(3), "other", "Other", "1.0");
    other = std::move(moved);
    expectProduct(other, AppTypeTorvane, "torvane_win", "Torvane", "3.1.0");
    expectProduct(moved, static_cast<QAppType>(3), "other", "Other", "1.0");
}

void expectDefaults(const QUserInfo& info)
{
    EXPECT_EQ(info.getId(), 0);
    EXPECT_EQ(info.getRegType(), RegTypePhone);
    for (const QString* text : {&info.getNickname(), &info.getAvatar(), &info.getUserName(),
                                &info.getBindPhone(), &info.getBindEmail()}) {
        EXPECT_TRUE(text->isEmpty()) << text->toStdString();
    }
}

// Fault: a member missing from the reply, or of another type than expected,
// spoils the other fields or throws out of the constructor.
TEST(UserRecord, ParsesTheProfileReply)
{
    const struct
    {
        const char* json;
        int id;
        const char* nickname;
        const char* email;
        QRegType regType;
    } cases[] = {
        {R"({"uid":42,"nickname":"张三","avatar":"https://a/b.png","username":"zs","bind_phone":"138",
            "reg_type":1})",
         42, "张三", "", RegTypeWechat},
        {R"({"uid":"7","nickname":"n","bind_email":"a@b.c","reg_type":2})", 7, "n", "a@b.c", RegTypeQQ},
        {R"({"uid":{"x":1},"nickname":["n"],"bind_email":"e","reg_type":"qq"})", 0, "", "e", RegTypePhone},
        {R"([1,2])", 0, "", "", RegTypePhone},
    };
    for (const auto& c : cases) {
        Json::Value data;
        ASSERT_TRUE(jsonx::parse(QByteArray(c.json), data)) << c.json;
        const QUserInfo info(data);
        EXPECT_EQ(info.getId(), c.id) << c.json;
        EXPECT_EQ(info.getNickname(), QString::fromUtf8(c.nickname)) << c.json;
        EXPECT_EQ(info.getBindEmail(), QString::fromUtf8(c.email)) << c.json;
        EXPECT_EQ(info.getRegType(), c.regType) << c.json;
    }
    Json::Value first;
    ASSERT_TRUE(jsonx::parse(QByteArray(cases[0].json), first));
    const QUserInfo info(first);
    EXPECT_EQ(info.getAvatar(), "https://a/b.png");
    EXPECT_EQ(info.getUserName(), "zs");
    EXPECT_EQ(info.getBindPhone(), "138");
}

// Fault: self-assignment clearing the record, a moved-from record keeping
// values, move assignment losing the target's values instead of exchanging.
TEST(UserRecord, CopiesAndMoves)
{
    QUserInfo info;
    expectDefaults(info);
    info.setId(9);
    info.setNickname("nick");
    info.setAvatar("av");
    info.setUserName("user");
    info.setBindPhone("phone");
    info.setBindEmail("mail");
    info.setRegType(RegTypeQQ);

    QUserInfo& alias = info;
    info = alias;
    info = std::move(alias);
    EXPECT_EQ(info.getId(), 9);
    EXPECT_EQ(info.getNickname(), "nick");

    QUserInfo copy(info);
    EXPECT_EQ(copy.getBindEmail(), "mail");
    EXPECT_EQ(copy.getRegType(), RegTypeQQ);

    QUserInfo moved(std::move(copy));
    EXPECT_EQ(moved.getUserName(), "user");
    EXPECT_EQ(moved.getBindPhone(), "phone");
    expectDefaults(copy);

    QUserInfo target;
    target.setNickname("old");
    target = std::move(moved);
    EXPECT_EQ(target.getNickname(), "nick");
    EXPECT_EQ(target.getAvatar(), "av");
    EXPECT_EQ(moved.getNickname(), "old");
}

// Fault: a written value not on disk when the call returns, a group ignored,
// an unreadable number not giving the default, or config.ini created open
// to other users.
TEST(GlobalUser, WritesReachTheFileAtOnce)
{
    CGlobal::load("AccountValues");
    QGlobalUser::init();
    EXPECT_EQ(QGlobalUser::getAppDataPath(), CGlobal::getAppDataPath());
    EXPECT_EQ(QGlobalUser::getAvatarPath(), CGlobal::getAvatarPath());
    QFile::remove(CGlobal::getConfigPath());

    QGlobalUser::setValue("user", "nickname", QString::fromUtf8("李四"));
    QGlobalUser::setValue("user", "user_id", 1234);
    QGlobalUser::setValue("user", "reg_type", "");
    QGlobalUser::setValue("user", "login_method", 3);

    EXPECT_EQ(QGlobalUser::getString("user", "nickname", "x"), QString::fromUtf8("李四"));
    EXPECT_EQ(QGlobalUser::getInt("user", "user_id", 0), 1234);
    EXPECT_EQ(QGlobalUser::getInt64("user", "user_id", 0), 1234);
    EXPECT_EQ(QGlobalUser::getInt("user", "reg_type", 5), 5) << "logout's empty text reads as the default";
    EXPECT_EQ(QGlobalUser::getInt("user", "never_written", 77), 77);
    EXPECT_EQ(QGlobalUser::getString("other", "nickname", "d"), "d");
    EXPECT_EQ(QGlobalUser::getValue("user/login_method", 0).toInt(), 3);
    EXPECT_TRUE(QGlobalUser::getBoolean("user", "login_method", false));
    EXPECT_FLOAT_EQ(QGlobalUser::getFloat("user", "user_id", 0.0f), 1234.0f);

    // What another reader of the file sees, without any object of ours.
    const QSettings fresh(CGlobal::getConfigPath(), QSettings::IniFormat);
    EXPECT_EQ(fresh.value("user/nickname").toString(), QString::fromUtf8("李四"));
    EXPECT_EQ(fresh.value("user/login_method").toInt(), 3);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(CGlobal::getConfigPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CGlobal::release();
}

} // namespace
