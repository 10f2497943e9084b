// QGlobalSettings: the process-wide map loaded from the INI files beside the
// programs. The map is never cleared, so every test uses groups of its own or
// states what it expects of the shared ones.

#include "QGlobalSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Subfolders in name must already exist. A failed open is recorded as a test failure, but the path
// is still returned.
QString writeIni(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

} // namespace

// Runs first (test order is declaration order): nothing is loaded yet.
TEST(GlobalSettings, DefaultsBeforeAnyLoad)
{
    // These are the built-in fallbacks the getters give while the shared map is empty.
    EXPECT_EQ(QGlobalSettings::getLanguage(), QStringLiteral("zh"));
    EXPECT_EQ(QGlobalSettings::getDefaultLanguage(), QStringLiteral("zh"));
    EXPECT_EQ(QGlobalSettings::getAppId(), QStringLiteral("unknown"));
    EXPECT_EQ(QGlobalSettings::getVersion(), QStringLiteral("2.0.0.1"));
    EXPECT_EQ(QGlobalSettings::getServiceName(), QStringLiteral("AppService"));
    EXPECT_EQ(QGlobalSettings::getServiceDesc(), QStringLiteral("App Service"));
    EXPECT_EQ(QGlobalSettings::getServicePath(), QStringLiteral("App.exe"));

    // The build's default display name, chosen by the host.
    const struct
    {
        QGlobalSettings::Flavour flavour;
        const char* name;
    } flavours[] = {
        {QGlobalSettings::Flavour::Vestra, ""},
        {QGlobalSettings::Flavour::Osmerin, "Torvane"},
        {QGlobalSettings::Flavour::Ambrel, "Ambrel"},
    };
    for (const auto& f : flavours) {
        QGlobalSettings::setFlavour(f.flavour);
        EXPECT_EQ(QGlobalSettings::getAppName(), QString(f.name));
    }
    // Flavour is process-wide, so it is put back to Vestra for the tests that follow.
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Vestra);
}

TEST(GlobalSettings, LaterFileWinsAndLanguageDecidesTheName)
{
    QTemporaryDir dir;
    const QString app = writeIni(dir, "app.ini",
                                 "top=ignored\n"
                                 "[default]\nversion=3.1\napp_id=torvane\nlang=zh\n"
                                 "[app_name]\nname_zh=修复工具\nname_en=Repair Tool\n"
                                 "[default/nested]\nkey=ignored\n");
    // The suffix does not matter: a .dll file is read as INI. Loaded second, it replaces version
    // 3.2 over 3.1 while app_id from app.ini stays, so loading merges key by key instead of
    // replacing whole groups.
    const QString core = writeIni(dir, "core.dll", "[default]\nversion=3.2\n[items]\na=1\nb=2\n");
    QGlobalSettings::load(app);
    QGlobalSettings::load(core);
    // A missing file changes nothing and does not fail.
    QGlobalSettings::load(dir.path() + "/missing.ini");

    EXPECT_EQ(QGlobalSettings::getVersion(), QStringLiteral("3.2"));
    EXPECT_EQ(QGlobalSettings::getAppId(), QStringLiteral("torvane"));
    // The key before the first group is reachable neither through "General" nor through the empty
    // group.
    EXPECT_EQ(QGlobalSettings::getValue("General", "top", "none"), QVariant("none"))
        << "keys before the first group are not loaded";
    EXPECT_EQ(QGlobalSettings::getValue("", "top", "none"), QVariant("none"));
    EXPECT_EQ(QGlobalSettings::getValue("default", "nested/key", "none"), QVariant("none"))
        << "keys of nested groups are not loaded";
    EXPECT_EQ(QGlobalSettings::getGroup("items").size(), 2);

    // The file's lang=zh selects name_zh.
    EXPECT_EQ(QGlobalSettings::getAppName(), QString::fromUtf8("修复工具"));
    QGlobalSettings::setLanguage("en");
    EXPECT_EQ(QGlobalSettings::getLanguage(), QStringLiteral("en"));
    EXPECT_EQ(QGlobalSettings::getAppName(), QStringLiteral("Repair Tool"));
    // An empty global language falls back to the default one.
    QGlobalSettings::setLanguage("");
    EXPECT_EQ(QGlobalSettings::getLanguage(), QStringLiteral("zh"));
    EXPECT_EQ(QGlobalSettings::getAppName(), QString::fromUtf8("修复工具"));
    // There is no name_fr, so the name falls back to the Osmerin flavour's default, "Torvane".
    QGlobalSettings::setLanguage("fr");
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Osmerin);
    EXPECT_EQ(QGlobalSettings::getAppName(), QStringLiteral("Torvane")) << "no name for the language";
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Vestra);
    // Language is shared state and is cleared again, so later tests see the default language.
    QGlobalSettings::setLanguage("");
}

// Fault: the INI reader turns an unquoted value with a comma into a list,
// and the text getter then gave an empty text.
TEST(GlobalSettings, ValuesWithCommasStayText)
{
    QTemporaryDir dir;
    // The cases cover a plain comma, commas with spaces and non-ASCII text, a quoted value whose
    // quotes are dropped, a trailing comment that is stripped, a lone comma and a value without a
    // comma.
    const QString path = writeIni(dir, "comma.ini",
                                  "[comma]\n"
                                  "plain=a,b\n"
                                  "spaced=Torvane, 修复 , x\n"
                                  "quoted=\"x, y\"\n"
                                  "comment=a,b ; note\n"
                                  "empty=,\n"
                                  "single=one\n");
    QGlobalSettings::load(path);
    const struct
    {
        const char* key;
        const char* text;
    } cases[] = {
        {"plain", "a,b"},   {"spaced", "Torvane, 修复 , x"},
        {"quoted", "x, y"}, {"comment", "a,b"},
        {"empty", ","},     {"single", "one"},
    };
    for (const auto& c : cases) {
        const QVariant value = QGlobalSettings::getValue("comma", c.key, QVariant());
        // The type check fails when the reader has turned the value into a list, even where the
        // text getter happens to match.
        EXPECT_EQ(value.type(), QVariant::String) << c.key;
        EXPECT_EQ(QGlobalSettings::getString("comma", c.key, "def"), QString::fromUtf8(c.text)) << c.key;
    }
}

TEST(GlobalSettings, TypedGettersAndMemoryOnlySetters)
{
    QTemporaryDir dir;
    const QString path =
        writeIni(dir, "typed.ini", "[typed]\nnum=42\nflag=true\nreal=1.5\nbig=9000000000\nword=abc\n");
    QGlobalSettings::load(path);
    EXPECT_EQ(QGlobalSettings::getInt("typed", "num", 7), 42);
    EXPECT_EQ(QGlobalSettings::getUInt("typed", "num", 7), 42u);
    EXPECT_TRUE(QGlobalSettings::getBool("typed", "flag", false));
    EXPECT_FLOAT_EQ(QGlobalSettings::getFloat("typed", "real", 0), 1.5f);
    EXPECT_EQ(QGlobalSettings::getInt64("typed", "big", 0), 9000000000LL);
    EXPECT_EQ(QGlobalSettings::getInt("typed", "word", 7), 0)
        << "no number: the conversion's zero, not the default";
    EXPECT_EQ(QGlobalSettings::getInt("typed", "missing", 7), 7);
    EXPECT_EQ(QGlobalSettings::getString("nogroup", "k", "d"), QStringLiteral("d"));

    // setValue changes only the in-memory map; the file check below shows num=42 still on disk.
    QGlobalSettings::setValue("typed", "num", 5);
    EXPECT_EQ(QGlobalSettings::getInt("typed", "num", 0), 5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("num=42")) << "nothing is written back";

    // Global values live outside any group and are read back with their own getter.
    QGlobalSettings::setGlobalValue("flagged", true);
    EXPECT_TRUE(QGlobalSettings::getGlobalValue("flagged", false).toBool());

    EXPECT_TRUE(QGlobalSettings::getGroup("absent").isEmpty());
    // Asked twice: the first lookup of an absent group does not change what the second returns.
    EXPECT_TRUE(QGlobalSettings::getGroup("absent").isEmpty());
}

TEST(GlobalSettings, TextHelpers)
{
    const struct
    {
        double megabytes;
        const char* text;
    } sizes[] = {{0, "0.00MB"}, {1.5, "1.50MB"}, {1024, "1024.00MB"}, {1536, "1.50G"}, {2048.5, "2.00G"}};
    for (const auto& s : sizes) {
        EXPECT_EQ(QGlobalSettings::formatSize(s.megabytes), QString(s.text)) << s.megabytes;
    }
    // Letters and ~-._ stay as they are; space, slash and each UTF-8 byte of 中 become %XX escapes.
    EXPECT_EQ(QGlobalSettings::percentEncode(QString::fromUtf8("a b/中~-._")),
              QStringLiteral("a%20b%2F%E4%B8%AD~-._"));
    EXPECT_EQ(QGlobalSettings::percentDecode(QStringLiteral("a%20b%2F%E4%B8%AD")),
              QString::fromUtf8("a b/中"));
    // An empty secret decrypts to a null QString.
    EXPECT_EQ(QGlobalSettings::decryptValue("", "key"), QString());
    // The ciphertext differs from the text and decrypts back with the same key.
    const QString secret = QGlobalSettings::encryptValue(QString::fromUtf8("值 value"), "key");
    EXPECT_NE(secret, QString::fromUtf8("值 value"));
    EXPECT_EQ(QGlobalSettings::decryptValue(secret, "key"), QString::fromUtf8("值 value"));
}

// Fault: the walk followed a link to a folder (also one spelled "link/.")
// and emptied a tree outside.
TEST(GlobalSettings, RemoveDirNeverFollowsLinks)
{
    QTemporaryDir base;
    const QString root = base.path();
    ASSERT_TRUE(QDir().mkpath(root + "/outside"));
    writeIni(base, "outside/keep.txt", "precious");
    ASSERT_TRUE(QDir().mkpath(root + "/tree/a/b"));
    writeIni(base, "tree/a/b/file.txt", "x");
    writeIni(base, "tree/top.txt", "x");
    // tree/a/link points at outside, which holds keep.txt, so following the link while deleting
    // would remove keep.txt.
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/outside").constData(),
                        QFile::encodeName(root + "/tree/a/link").constData()),
              0);

    // The whole tree goes, the link itself included, while the folder it points to keeps its file.
    EXPECT_TRUE(QGlobalSettings::removeDir(root + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(root + "/tree"));
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/keep.txt"));

    ASSERT_EQ(::symlink(QFile::encodeName(root + "/outside").constData(),
                        QFile::encodeName(root + "/link2").constData()),
              0);
    // Given the link with a trailing slash, removeDir removes the link itself and reports success,
    // and the target's content survives.
    EXPECT_TRUE(QGlobalSettings::removeDir(root + "/link2/"));
    EXPECT_FALSE(QFileInfo(root + "/link2").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/keep.txt"));

    // Spelled "link/.", the link is still not entered.
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/outside").constData(),
                        QFile::encodeName(root + "/link3").constData()),
              0);
    // Only the survival of keep.txt is checked here, not the result.
    QGlobalSettings::removeDir(root + "/link3/.");
    EXPECT_TRUE(QFileInfo::exists(root + "/outside/keep.txt"));

    // A path that does not exist gives false.
    EXPECT_FALSE(QGlobalSettings::removeDir(root + "/missing"));
}
