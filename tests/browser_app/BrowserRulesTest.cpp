// Rules of the browser that are pure functions: which tab the start argument
// opens, what a link message does, the engine's switches and the per-run
// profile folder.

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QLinkBuffer.h"
#include "QLinkMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

inline std::ostream& operator<<(std::ostream& out, const QBrowserApp::Switch& item)
{
    return out << "--" << item.name.toStdString() << '=' << item.value.toStdString();
}

namespace {

const QString kStartPage = QStringLiteral("http://start.invalid/");

struct FirstTabCase
{
    const char* argument; // nullptr: the program started without one
    std::optional<const char*> tab;
};

// Catches a start argument read by its key (the key is not looked at), a tab
// lost for an empty address, and a tab opened for an argument without a key.
TEST(FirstTab, FollowsTheArgumentAfterItsFirstColon)
{
    const FirstTabCase cases[] = {
        {nullptr, "http://start.invalid/"},
        {"url:file:///t/a.swf", "file:///t/a.swf"},
        {"file:///t/a.swf", "///t/a.swf"},
        {"url:", ""},
        {"URL:http://x", "http://x"},
        {"url:http://a/b?c=d:e", "http://a/b?c=d:e"},
        {"abc", std::nullopt},
        {":x", std::nullopt},
        {"", std::nullopt},
    };
    for (const FirstTabCase& c : cases) {
        QStringList arguments{QStringLiteral("/opt/torvane/bin/Ambrel")};
        if (c.argument) {
            arguments.append(QString::fromUtf8(c.argument));
        }
        const std::optional<QString> tab = QLinkMessage::firstTab(arguments, kStartPage);
        SCOPED_TRACE(c.argument ? c.argument : "(no argument)");
        ASSERT_EQ(tab.has_value(), c.tab.has_value());
        if (c.tab) {
            EXPECT_EQ(*tab, QString::fromUtf8(*c.tab));
        }
    }
}

// Only the first argument after the program counts.
TEST(FirstTab, LaterArgumentsAreNotLookedAt)
{
    const QStringList arguments{QStringLiteral("Ambrel"), QStringLiteral("abc"),
                                QStringLiteral("url:http://x")};
    EXPECT_FALSE(QLinkMessage::firstTab(arguments, kStartPage).has_value());
}

// What the window does after a sequence of reads from the link: "open <url>"
// or "raise" per message, in order.
QStringList actionsFor(const QList<QByteArray>& reads)
{
    QLinkBuffer buffer;
    QStringList actions;
    for (const QByteArray& read : reads) {
        for (const QString& text : buffer.append(read)) {
            const QLinkMessage message = QLinkMessage::parse(text);
            switch (message.action) {
            case QLinkMessage::Action::Open:
                actions.append(QStringLiteral("open ") + message.url);
                break;
            case QLinkMessage::Action::Raise:
                actions.append(QStringLiteral("raise"));
                break;
            case QLinkMessage::Action::Ignore:
                break;
            }
        }
    }
    return actions;
}

struct LinkCase
{
    const char* name;
    QList<QByteArray> reads;
    QStringList actions;
};

// Catches: a key compared with case, an empty "url:" opening a blank tab,
// other keys or a leading ':' acted on, a message cut in two by the socket
// opening two wrong tabs, two messages in one read opening one tab with both
// glued together, the line end left in the address, and a character cut
// between two reads decoded as garbage, and a message cut off at a zero byte
// only when it came in two reads.
TEST(LinkMessage, ReadsToActions)
{
    const LinkCase cases[] = {
        {"lower-case key", {"url:x\n"}, {"open x"}},
        {"upper-case key", {"URL:x\n"}, {"open x"}},
        {"empty address only raises", {"Url:\n"}, {"raise"}},
        {"other key", {"foo:x\n"}, {}},
        {"colon first", {":url\n"}, {}},
        {"no colon", {"url\n"}, {}},
        {"colons in the address", {"url:http://h:8/p?a=b:c\n"}, {"open http://h:8/p?a=b:c"}},
        {"split over two reads", {"url:http://a/b", "c\n"}, {"open http://a/bc"}},
        {"two messages in one read", {"url:a\nurl:b\n"}, {"open a", "open b"}},
        {"unfinished message waits", {"url:a\nurl:b"}, {"open a"}},
        {"empty lines carry nothing", {"\n\nurl:a\n"}, {"open a"}},
        {"character split between reads",
         {"url:http://x/\xe4\xbd", "\xa0.swf\n"},
         {QStringLiteral("open http://x/\u4f60.swf")}},
        {"zero byte in one read", {QByteArray("url:a\0bc\n", 9)}, {"open " + QString::fromUtf8("a\0bc", 4)}},
        {"zero byte in a message split between reads",
         {QByteArray("url:a\0b", 7), "c\n"},
         {"open " + QString::fromUtf8("a\0bc", 4)}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(actionsFor(c.reads), c.actions);
    }
}

// Catches: a message without end kept growing the buffer (the browser grew
// to hundreds of MB) and every read rescanned all of it. One message may take
// the limit and no byte more; a longer one is dropped with whatever follows
// on that connection.
TEST(LinkBuffer, OneMessageHasALimit)
{
    const int limit = QLinkBuffer::kMaxMessageBytes;
    const QByteArray longest = "url:" + QByteArray(limit - 4, 'a');
    const LinkCase cases[] = {
        {"the longest message", {longest + "\n"}, {"open " + QString(limit - 4, 'a')}},
        {"the longest message in pieces",
         {longest.left(limit / 2), longest.mid(limit / 2), "\nurl:b\n"},
         {"open " + QString(limit - 4, 'a'), "open b"}},
        {"one byte more in one read", {"url:a\n" + longest + "a\nurl:b\n"}, {"open a"}},
        {"one byte more over two reads", {"url:a\n", longest, "a", "\nurl:b\n"}, {"open a"}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(actionsFor(c.reads), c.actions);
    }

    QLinkBuffer buffer;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 1024 && !buffer.overflowed(); ++i) {
        EXPECT_TRUE(buffer.append(chunk).isEmpty());
        ASSERT_LE(buffer.pending().size(), limit);
    }
    EXPECT_TRUE(buffer.overflowed());
    EXPECT_TRUE(buffer.pending().isEmpty());
    EXPECT_TRUE(buffer.append("url:late\n").isEmpty());
    buffer.clear();
    EXPECT_EQ(buffer.append("url:new\n"), QStringList{"url:new"});
}

TEST(LinkBuffer, KeepsTheUnfinishedRest)
{
    QLinkBuffer buffer;
    EXPECT_EQ(buffer.append("url:a\nurl:"), QStringList{QStringLiteral("url:a")});
    EXPECT_EQ(buffer.pending(), QByteArray("url:"));
    EXPECT_EQ(buffer.append("b\n"), QStringList{QStringLiteral("url:b")});
    EXPECT_TRUE(buffer.pending().isEmpty());
}

// Catches a forwarded argument with a line end in it arriving as two
// messages (the second one lost or taken for a message of its own) or
// arriving altered otherwise.
TEST(LinkBuffer, FramedMessageArrivesAsOne)
{
    const struct
    {
        QString message;
        QByteArray line;
        QString received;
    } cases[] = {
        {QStringLiteral("url:http://x/a"), "url:http://x/a\n", QStringLiteral("url:http://x/a")},
        {QStringLiteral("url:file:///t/a\nb.swf"), "url:file:///t/a%0Ab.swf\n",
         QStringLiteral("url:file:///t/a%0Ab.swf")},
        {QStringLiteral("url:file:///t/a\r\n.swf"), "url:file:///t/a%0D%0A.swf\n",
         QStringLiteral("url:file:///t/a%0D%0A.swf")},
        {QStringLiteral("url:file:///t/\u4f60.swf"), "url:file:///t/\xe4\xbd\xa0.swf\n",
         QStringLiteral("url:file:///t/\u4f60.swf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(QLinkBuffer::frame(c.message), c.line);
        QLinkBuffer buffer;
        EXPECT_EQ(buffer.append(QLinkBuffer::frame(c.message)), QStringList{c.received});
        EXPECT_TRUE(buffer.pending().isEmpty());
    }
}

using Switches = QVector<QBrowserApp::Switch>;

struct SwitchCase
{
    const char* name;
    bool pluginFile;
    bool pluginFolder; // something else under the plug-in's name
    bool engineLog;
};

// Catches switches the engine does not know (or that grant media capture to
// every page) reaching its command line, the Flash switches named for a
// plug-in that is not there, or missing when it is.
TEST(SwitchList, WithAndWithoutThePlugIn)
{
    const SwitchCase cases[] = {
        {"no plug-in", false, false, false},
        {"plug-in file", true, false, false},
        {"folder under the plug-in's name", false, true, false},
        {"plug-in file and engine log", true, false, true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir program;
        ASSERT_TRUE(program.isValid());
        const QString plugin = program.path() + QStringLiteral("/plugins/libpepflashplayer.so");
        ASSERT_EQ(QBrowserApp::flashPluginPath(program.path()), plugin);
        if (c.pluginFile || c.pluginFolder) {
            ASSERT_TRUE(QDir().mkpath(program.path() + QStringLiteral("/plugins")));
        }
        if (c.pluginFile) {
            QFile file(plugin);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.pluginFolder) {
            ASSERT_TRUE(QDir().mkpath(plugin));
        }

        Switches expected{{"force-device-scale-factor", "1.0"},
                          {"enable-experimental-web-platform-features", "1"}};
        if (c.pluginFile) {
            expected.append(QBrowserApp::Switch{"ppapi-flash-version", "34.0.0.242"});
            expected.append(QBrowserApp::Switch{"ppapi-flash-path", plugin});
        }
        expected.append(QBrowserApp::Switch{"lang", "zh-CN"});
        if (c.engineLog) {
            expected.append(QBrowserApp::Switch{"enable-logging", "stderr"});
            expected.append(QBrowserApp::Switch{"v", "1"});
        } else {
            expected.append(QBrowserApp::Switch{"log-level", "3"});
        }

        const QBrowserApp::SwitchList list = QBrowserApp::switchList(program.path(), c.engineLog);
        EXPECT_EQ(list.engine, expected);
        EXPECT_TRUE(list.pluginsEnabled);
    }
}

// The engine splits its flags at blanks outside double quotes: a program
// folder with a blank must stay one value.
TEST(SwitchList, CommandLineText)
{
    const Switches switches{{"lang", "zh-CN"},
                            {"ppapi-flash-path", "/opt/my apps/plugins/libpepflashplayer.so"}};
    EXPECT_EQ(
        QBrowserApp::commandLineText(switches),
        QStringLiteral("--lang=zh-CN --ppapi-flash-path=\"/opt/my apps/plugins/libpepflashplayer.so\""));
    EXPECT_EQ(QBrowserApp::commandLineText({}), QString());
}

// Catches a helper path set for a helper that is not there, which makes the
// engine abort at start.
TEST(SwitchList, HelperOnlyWhenItsFileExists)
{
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    EXPECT_TRUE(QBrowserApp::helperPath(program.path()).isEmpty());
    ASSERT_TRUE(QDir().mkpath(program.path() + QStringLiteral("/Pellora")));
    EXPECT_TRUE(QBrowserApp::helperPath(program.path()).isEmpty());
    ASSERT_TRUE(QDir(program.path()).rmdir(QStringLiteral("Pellora")));
    QFile helper(program.path() + QStringLiteral("/Pellora"));
    ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
    helper.close();
    EXPECT_EQ(QBrowserApp::helperPath(program.path()), program.path() + QStringLiteral("/Pellora"));
}

// Catches a name that is not 32 lower-case hex digits (the clean-up of
// leftover folders would then miss it) and two runs sharing one folder.
TEST(ProfileFolder, NameIsNewHexEveryCall)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString name = QBrowserApp::newProfileFolderName();
        EXPECT_TRUE(QBrowserApp::isProfileFolderName(name)) << name.toStdString();
        EXPECT_EQ(name.size(), 32);
        EXPECT_EQ(name, name.toLower());
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(ProfileFolder, NamePattern)
{
    const struct
    {
        const char* name;
        bool matches;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"img", false},
        {"UserData", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBrowserApp::isProfileFolderName(QString::fromUtf8(c.name)), c.matches) << c.name;
    }
}

// Folders of killed browsers go; the shared data folder's own content, and
// whatever a link under such a name points at, stay.
TEST(ProfileFolder, StaleFoldersAreRemoved)
{
    QTemporaryDir data;
    QTemporaryDir outside;
    ASSERT_TRUE(data.isValid() && outside.isValid());
    const QString stale1 = data.filePath(QStringLiteral("0123456789abcdef0123456789abcdef"));
    const QString stale2 = data.filePath(QStringLiteral("fedcba9876543210fedcba9876543210"));
    ASSERT_TRUE(QDir().mkpath(stale1 + QStringLiteral("/user/Session Storage")));
    ASSERT_TRUE(QDir().mkpath(stale2));
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("img"))));
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("ABCDEF0123456789ABCDEF0123456789"))));
    QFile history(data.filePath(QStringLiteral("history.db")));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.close();
    QFile kept(outside.filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const QString link = data.filePath(QStringLiteral("00000000000000000000000000000000"));
    ASSERT_TRUE(QFile::link(outside.path(), link));

    QBrowserApp::removeStaleProfileFolders(data.path());

    EXPECT_FALSE(QFileInfo::exists(stale1));
    EXPECT_FALSE(QFileInfo::exists(stale2));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("kept.txt"))));
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("img"))));
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("history.db"))));
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("ABCDEF0123456789ABCDEF0123456789"))));
}

// This run's own folder is never taken for a leftover one.
TEST(ProfileFolder, OwnFolderSurvivesTheCleanUp)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString own = QBrowserApp::createProfileFolder(data.path());
    ASSERT_TRUE(QFileInfo(own).isDir());
    EXPECT_EQ(QFileInfo(own).absolutePath(), QFileInfo(data.path()).absoluteFilePath());
    EXPECT_TRUE(QBrowserApp::isProfileFolderName(QFileInfo(own).fileName()));
    EXPECT_EQ(QFile::permissions(own) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QBrowserApp::removeStaleProfileFolders(data.path());
    EXPECT_TRUE(QFileInfo(own).isDir());
}

// Catches a data folder that replaces the program's name wherever it occurs
// (a home folder named like the program) instead of only the last component.
TEST(DataFolder, LastComponentBecomesTheAppKey)
{
    const struct
    {
        const char* location;
        const char* key;
        const char* expected;
    } cases[] = {
        {"/home/u/.local/share/Ambrel", "torvane_win", "/home/u/.local/share/torvane_win"},
        {"/home/Ambrel/.local/share/Ambrel", "torvane_win", "/home/Ambrel/.local/share/torvane_win"},
        {"/data/Ambrel/", "torvane_win", "/data/torvane_win"},
        {"/data/Other", "torvane_win", "/data/Other/torvane_win"},
        {"/home/u/.local/share/Ambrel", "", "/home/u/.local/share/Ambrel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QGlobal::dataPathFor(QString::fromUtf8(c.location), QStringLiteral("Ambrel"),
                                       QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.expected))
            << c.location;
    }
}

// The browser shares the repair tool's data folder and keeps its own files
// beside the program, not in the working folder.
TEST(DataFolder, InitCreatesTheFolders)
{
    QGlobal::init();
    const QString expected = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/torvane_win");
    EXPECT_EQ(QGlobal::appKey(), QStringLiteral("torvane_win"));
    EXPECT_EQ(QGlobal::dataPath(), expected);
    EXPECT_EQ(QGlobal::imgPath(), expected + QStringLiteral("/img"));
    EXPECT_EQ(QGlobal::userDataPath(), expected + QStringLiteral("/UserData"));
    for (const QString& folder : {QGlobal::dataPath(), QGlobal::imgPath(), QGlobal::userDataPath()}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions())
            << folder.toStdString();
    }
    EXPECT_TRUE(QFileInfo(QGlobal::downloadPath()).isDir());
    EXPECT_EQ(QGlobal::appPath(), QCoreApplication::applicationDirPath());
}

} // namespace
