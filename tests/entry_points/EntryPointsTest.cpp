// runMain behind the real launcher, in a temporary install tree: what the
// start-up reads, the order of its steps and of the shut-down (the log of a
// start records every step), a second start, and a start without the files
// that ship beside the programs, and a start after the first was killed.
// The tree holds libVestraWebEngine.so as the install tree does; a start
// shows no web page and so must not map the engine.

#include "TestEnv.h"
#include "TestHttpServer.h"

#include "LocalSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>

namespace {

// What a test puts beside the programs.
struct Tree
{
    QByteArray appIni;
    QByteArray coreDll;
    bool skin = true;
    bool language = true;
};

class InstallTree
{
public:
    explicit InstallTree(const Tree& tree)
    {
        // The account requests of a start go to a server of the test's own.
        const testhttp::CannedResponse ok(200, R"({"code":0,"data":{"token":""},"msg":""})",
                                          "application/json");
        for (const char* path : {"/api/login_device", "/api/report/online", "/api/ocpcRecord"}) {
            m_account.setRoute(path, ok);
        }
        EXPECT_TRUE(m_account.start()) << m_account.errorString();
        // A blank and a non-ASCII name on the way, as users' folders have.
        m_root = m_temp.path() + QStringLiteral("/Torvane 修复");
        m_bin = m_root + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
        copy(QStringLiteral(QUELPIN_PROGRAM), m_root + QStringLiteral("/Quelpin"));
        QFile(program()).setPermissions(QFile(program()).permissions() | QFileDevice::ExeOwner);
        const QString dist = testenv::binDir();
        copy(dist + QStringLiteral("/libOsmerin.so"), m_bin + QStringLiteral("/libOsmerin.so"));
        copy(dist + QStringLiteral("/libVestra.so"), m_bin + QStringLiteral("/libVestra.so"));
        copy(dist + QStringLiteral("/libVestraWebEngine.so"),
             m_bin + QStringLiteral("/libVestraWebEngine.so"));
        if (tree.skin) {
            copy(dist + QStringLiteral("/skin.bin"), m_bin + QStringLiteral("/skin.bin"));
        }
        if (tree.language) {
            QDir().mkpath(m_bin + QStringLiteral("/language"));
            copy(dist + QStringLiteral("/language/torvane_zh.qm"),
                 m_bin + QStringLiteral("/language/torvane_zh.qm"));
        }
        write(QStringLiteral("common.ini"),
              "[service]\napi_base=" + QByteArray::fromStdString(m_account.baseUrl()) + "/\n");
        write(QStringLiteral("app.ini"), tree.appIni);
        write(QStringLiteral("core.dll"), tree.coreDll);
        m_data = m_temp.path() + QStringLiteral("/data");
        m_runtime = m_temp.path() + QStringLiteral("/run");
        QDir().mkpath(m_data);
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString program() const { return m_root + QStringLiteral("/Quelpin"); }
    testhttp::TestHttpServer& account() { return m_account; }
    QString bin() const { return m_bin; }
    // The socket file of the tool's single-instance name.
    QString instanceSocket() const { return m_runtime + QStringLiteral("/torvane_win"); }

    // Started from the test's temporary folder, not from bin. What it says
    // goes to the test's own output unless `channels` keeps some of it.
    std::unique_ptr<QProcess> start(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(m_temp.path());
        process->setProcessChannelMode(channels);
        process->start(program(), QStringList{QStringLiteral("-lang=xx")});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Every record of every log file of the repair tool, oldest file first.
    QStringList log() const
    {
        QDir dir(m_data + QStringLiteral("/torvane_win/log"));
        QStringList lines;
        for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QTextCodec::codecForName("UTF-16LE")->toUnicode(file.readAll());
            lines << text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }

    bool waitForLog(const QString& text, int timeoutMs = 30000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (!log().filter(text).isEmpty()) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

private:
    static void copy(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
    }
    void write(const QString& name, const QByteArray& content)
    {
        if (content.isNull()) {
            return;
        }
        QFile file(m_bin + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    testhttp::TestHttpServer m_account;
    QTemporaryDir m_temp;
    QString m_root;
    QString m_bin;
    QString m_data;
    QString m_runtime;
};

// The files a running process maps (/proc/<pid>/maps).
QByteArray mappedFiles(const QProcess& process)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// Ends a running tool the way the session does at log-out, and waits.
int terminate(QProcess& process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
}

QStringList steps(const QStringList& log)
{
    QStringList out;
    for (const QString& line : log) {
        if (line.contains(QLatin1String("start-up: ")) || line.contains(QLatin1String("shut-down: "))) {
            out << line;
        }
    }
    return out;
}

// Faults caught: a step out of its order (the browser link released after
// the HTTP core has gone, the log closed before the shared library is
// released, the window shown before the services it uses run, the account
// set up before the window is shown, which delays it), a step left
// out, a shut-down that never runs when the session ends the tool, a device
// login sent before the product identity reached the account session, the
// web engine mapped at start-up though no page is shown (a library that
// links it, or a web view made before a login page asks for one), the
// resource package left registered after the library is unloaded.
TEST(EntryPoints, StartsAndStopsInOrder)
{
    InstallTree tree(
        {"[default]\nversion=3.1\n[app_name]\nname_zh=探针 Probe\n", "[default]\nversion=3.2\n"});
    auto process = tree.start();
    ASSERT_TRUE(tree.waitForLog(QStringLiteral("start-up: main window shown")));
    const QByteArray mapped = mappedFiles(*process);
    EXPECT_TRUE(mapped.contains("/bin/libVestra.so"));
    EXPECT_FALSE(mapped.contains("libQt5WebEngine"));
    EXPECT_FALSE(mapped.contains("libVestraWebEngine.so"));
    // The window's device login went out with the product identity, which
    // was therefore set before the window was made.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !tree.account().requests("/api/login_device").empty(); }, 20000));
    const testhttp::RecordedRequest request = tree.account().requests("/api/login_device").front();
    const std::string login = request.query + '&' + request.body;
    EXPECT_NE(login.find("soft_id=torvane_win"), std::string::npos) << login;
    EXPECT_NE(login.find("curr_ver=3.2"), std::string::npos) << login;
    EXPECT_EQ(terminate(*process), 0);

    const QStringList expected = {
        "start-up: folders ready",
        "start-up: cache.ini opened",
        "start-up: crash hook installed for \"Quelpin\"",
        "start-up: settings loaded from \"" + tree.bin() + "/app.ini\"",
        "start-up: settings loaded from \"" + tree.bin() + "/core.dll\"",
        "start-up: single-instance name \"torvane_win\"",
        "start-up: shared library initialised",
        "start-up: resource package registered",
        "start-up: HTTP core started",
        "start-up: browser link listening",
        "start-up: pooled HTTP client started",
        "start-up: about image set",
        "start-up: product 29 \"torvane_win\" \"探针 Probe\" 3.2",
        "start-up: translation \"zh\" installed",
        "start-up: main window shown",
        "start-up: account set up",
        "shut-down: event loop ended with 0",
        "shut-down: browser link released",
        "shut-down: HTTP core stopped",
        "shut-down: pooled HTTP client stopped",
        "shut-down: account session stopped",
        "shut-down: resource package released",
        "shut-down: cache.ini closed",
        "shut-down: shared library released",
        "shut-down: log closed",
    };
    const QStringList seen = steps(tree.log());
    ASSERT_EQ(seen.size(), expected.size()) << seen.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(seen.at(i).contains(expected.at(i))) << "step " << i << ": " << seen.at(i).toStdString()
                                                         << "\nexpected " << expected.at(i).toStdString();
    }
}

// Faults caught: a missing file that stops the start or crashes it, a start
// that says nothing about what it did without, defaults that do not apply,
// a crash at exit when the account session still holds one of the unloaded
// library's built-in default texts.
TEST(EntryPoints, StartsWithoutTheFilesBesideThePrograms)
{
    Tree bare;
    bare.skin = false;
    bare.language = false;
    InstallTree tree(bare);
    auto process = tree.start();
    ASSERT_TRUE(tree.waitForLog(QStringLiteral("start-up: main window shown")));
    EXPECT_EQ(terminate(*process), 0);

    const QStringList log = tree.log();
    for (const QString& missing :
         {tree.bin() + "/app.ini\" is missing", tree.bin() + "/core.dll\" is missing",
          tree.bin() + "/skin.bin\" is missing or unreadable",
          tree.bin() + "/language/torvane_zh.qm\" is missing"}) {
        EXPECT_EQ(log.filter(missing).size(), 1) << missing.toStdString();
        EXPECT_EQ(log.filter(missing).value(0).contains(QLatin1String(" warning:")), true);
    }
    EXPECT_EQ(log.filter(QStringLiteral("start-up: product 29 \"torvane_win\" \"Torvane\" 2.0.0.1")).size(),
              1);
}

// Faults caught: a second start that shows a second window or hangs instead
// of handing over to the running tool and ending with 0, a second start
// whose log does not say why it ended or that ends without a word on the
// terminal, a first tool that does not bring its window forward.
TEST(EntryPoints, SecondStartReturnsZero)
{
    InstallTree tree({"[default]\nversion=3.1\n", QByteArray()});
    auto first = tree.start();
    ASSERT_TRUE(tree.waitForLog(QStringLiteral("start-up: main window shown")));

    auto second = tree.start(QProcess::ForwardedOutputChannel);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString notice =
        QStringLiteral("The repair tool is already running; its window was brought to the front");
    const QStringList said = QString::fromUtf8(second->readAllStandardError()).split(QLatin1Char('\n'));
    EXPECT_EQ(said.count(notice), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(tree.log().filter(QStringLiteral("start-up: main window shown")).size(), 1);
    EXPECT_EQ(tree.log()
                  .filter(QStringLiteral("single instance: another instance answers on \"torvane_win\"; it "
                                         "brings its window forward and this start ends"))
                  .size(),
              1);
    EXPECT_TRUE(tree.waitForLog(QStringLiteral("single instance: a later start connected; the window is "
                                               "brought forward")));

    EXPECT_EQ(terminate(*first), 0);
}

// Faults caught: a killed tool whose socket file keeps every later start
// from serving (the next start hands over to the dead name and ends, or runs
// without the name, so that a third start opens a second window).
TEST(EntryPoints, StartAfterAKilledToolServes)
{
    InstallTree tree({"[default]\nversion=3.1\n", QByteArray()});
    auto killed = tree.start();
    ASSERT_TRUE(tree.waitForLog(QStringLiteral("start-up: main window shown")));
    ASSERT_EQ(plat::probeLocalServer(tree.instanceSocket()), plat::LocalServerState::Live);
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(10000));
    ASSERT_EQ(plat::probeLocalServer(tree.instanceSocket()), plat::LocalServerState::Refused);

    QElapsedTimer clock;
    clock.start();
    auto next = tree.start();
    // A bound, not a timing: the measured time is only recorded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return plat::probeLocalServer(tree.instanceSocket()) == plat::LocalServerState::Live; },
        10000));
    const qint64 serving = clock.elapsed();
    ::testing::Test::RecordProperty("serving_ms", int(serving));
    std::cout << "next start serving after " << serving << " ms" << std::endl;
    EXPECT_EQ(next->state(), QProcess::Running);

    auto third = tree.start();
    ASSERT_TRUE(third->waitForFinished(20000));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
    const auto windows = [&] {
        return tree.log().filter(QStringLiteral("start-up: main window shown")).size();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows() == 2; }, 20000));
    EXPECT_EQ(windows(), 2) << "one window of the killed tool, one of the next start";

    EXPECT_EQ(terminate(*next), 0);
}

} // namespace

namespace {

// Fault caught: the library exporting more than its two entry points (a
// template instantiation or a class of the foundation), through which the
// dynamic linker could bind Vestra's copy of a singleton to the repair
// tool's.
TEST(EntryPoints, LibraryExportsOnlyItsTwoEntryPoints)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    testenv::binDir() + QStringLiteral("/libOsmerin.so")});
    ASSERT_TRUE(nm.waitForFinished(20000));
    ASSERT_EQ(nm.exitCode(), 0);
    QStringList symbols;
    for (const QString& line :
         QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        symbols << line.section(' ', -1);
    }
    symbols.sort();
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("runMain"), QStringLiteral("setPluginPath")}));
}

// Fault caught: a library of the tool that links libcurl, which maps libcurl
// and the thirty libraries under it before the first window can show.
TEST(EntryPoints, NoLibraryOfTheToolLinksLibcurl)
{
    for (const QString& name : {QStringLiteral("libOsmerin.so"), QStringLiteral("libVestra.so")}) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), testenv::binDir() + '/' + name});
        ASSERT_TRUE(readelf.waitForFinished(20000));
        ASSERT_EQ(readelf.exitCode(), 0);
        const QByteArray dynamic = readelf.readAllStandardOutput();
        EXPECT_TRUE(dynamic.contains("(NEEDED)")) << name.toStdString();
        EXPECT_FALSE(dynamic.contains("libcurl")) << name.toStdString();
    }
}

} // namespace
