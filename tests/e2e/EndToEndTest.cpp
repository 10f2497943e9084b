// The product as a user meets it, under Xvfb: the real launcher in an install
// tree of its own, the real account server (development mode, a free port,
// its own private CA), the real browser and its engine helper, and the test
// HTTP server as "the web". The test drives the programs' widgets through a
// plugin that Qt loads into them (driver/TDriverPlugin.cpp); every wait is
// bounded. Pictures of each step go to the artifacts folder.

#include "SwfWriter.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// Waits grow with the test's time limit: a sanitizer build runs the same
// steps several times slower.
constexpr int kScale = TEST_TIMEOUT_SCALE;
constexpr int kStartMs = 20000 * kScale;
constexpr int kScanMs = 30000 * kScale;
constexpr int kRepairMs = 30000 * kScale;
constexpr int kPageMs = 20000 * kScale;
constexpr int kCommandMs = 10000 * kScale;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QJsonObject selector(const char* className, const char* name = nullptr, int index = 0)
{
    QJsonObject s;
    if (className) {
        s.insert(QStringLiteral("class"), QLatin1String(className));
    }
    if (name) {
        s.insert(QStringLiteral("name"), QLatin1String(name));
    }
    if (index) {
        s.insert(QStringLiteral("index"), index);
    }
    return s;
}

QJsonObject within(QJsonObject s, const char* ancestorClass)
{
    s.insert(QStringLiteral("within"), QLatin1String(ancestorClass));
    return s;
}

QJsonObject hiddenToo(QJsonObject s)
{
    s.insert(QStringLiteral("hidden"), true);
    return s;
}

// One program that the plugin connected: commands go out and answers come
// back, one line each, in order.
class Program
{
public:
    Program(QLocalSocket* socket, QString name, qint64 pid)
        : m_socket(socket), m_name(std::move(name)), m_pid(pid)
    {
    }

    const QString& name() const { return m_name; }
    qint64 pid() const { return m_pid; }

    QJsonObject call(QJsonObject command)
    {
        m_socket->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_socket->flush();
        QJsonObject answer{{QStringLiteral("ok"), false},
                           {QStringLiteral("error"), QStringLiteral("no answer")}};
        waitUntil(
            [&] {
                if (!m_socket->canReadLine()) {
                    return m_socket->state() != QLocalSocket::ConnectedState;
                }
                answer = QJsonDocument::fromJson(m_socket->readLine()).object();
                return true;
            },
            kCommandMs);
        return answer;
    }

    QJsonArray list(const QJsonObject& s, const QStringList& props)
    {
        const QJsonObject answer = call({{QStringLiteral("cmd"), QStringLiteral("list")},
                                         {QStringLiteral("selector"), s},
                                         {QStringLiteral("props"), QJsonArray::fromStringList(props)}});
        return answer.value(QStringLiteral("widgets")).toArray();
    }

    QJsonValue property(const QJsonObject& s, const QString& prop)
    {
        return list(s, {prop}).at(s.value(QStringLiteral("index")).toInt()).toObject().value(prop);
    }

    bool exists(const QJsonObject& s)
    {
        return list(s, {}).size() > s.value(QStringLiteral("index")).toInt();
    }

    bool click(const QJsonObject& s)
    {
        const QJsonObject answer =
            call({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("selector"), s}});
        EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool())
            << answer.value(QStringLiteral("error")).toString().toStdString();
        return answer.value(QStringLiteral("ok")).toBool();
    }

    // The window of the widget as the X server shows it, saved as an artifact.
    bool grab(const QJsonObject& s, const QString& name)
    {
        const QString file = testenv::artifactsDir() + QStringLiteral("/e2e_%1.png").arg(name);
        const QJsonObject answer = call({{QStringLiteral("cmd"), QStringLiteral("grab")},
                                         {QStringLiteral("selector"), s},
                                         {QStringLiteral("file"), file}});
        EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool())
            << answer.value(QStringLiteral("error")).toString().toStdString();
        return answer.value(QStringLiteral("ok")).toBool();
    }

private:
    QLocalSocket* m_socket;
    QString m_name;
    qint64 m_pid;
};

// The test's end of the plugin's connections.
class DriverHub
{
public:
    bool listen(const QString& path)
    {
        QLocalServer::removeServer(path);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        return m_server.listen(path);
    }
    QString path() const { return m_server.fullServerName(); }

    // The program that said hello under this name, once it has.
    Program* waitFor(const QString& name, int timeoutMs)
    {
        waitUntil(
            [&] {
                accept();
                return m_programs.count(name) > 0;
            },
            timeoutMs);
        const auto it = m_programs.find(name);
        return it == m_programs.end() ? nullptr : it->second.get();
    }

private:
    void accept()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            m_pending << socket;
        }
        for (int i = m_pending.size() - 1; i >= 0; --i) {
            QLocalSocket* socket = m_pending.at(i);
            if (!socket->canReadLine()) {
                continue;
            }
            const QJsonObject hello = QJsonDocument::fromJson(socket->readLine()).object();
            m_programs[hello.value(QStringLiteral("hello")).toString()] =
                std::make_unique<Program>(socket, hello.value(QStringLiteral("hello")).toString(),
                                          hello.value(QStringLiteral("pid")).toVariant().toLongLong());
            m_pending.removeAt(i);
        }
    }

    QLocalServer m_server;
    QList<QLocalSocket*> m_pending;
    std::map<QString, std::unique_ptr<Program>> m_programs;
};

// The account server in development mode on a free port, with a private CA
// made by the development script.
class AccountServer
{
public:
    ~AccountServer() { stop(); }

    bool start(const QString& folder, QString& error)
    {
        const QString ca = folder + QStringLiteral("/ca");
        QProcess make;
        make.start(testenv::sourceDir() + QStringLiteral("/scripts/make-dev-ca.sh"), {ca});
        if (!make.waitForFinished(30000) || make.exitCode() != 0) {
            error = QStringLiteral("make-dev-ca.sh failed: ") +
                    QString::fromLocal8Bit(make.readAllStandardError());
            return false;
        }
        m_caFile = ca + QStringLiteral("/ca.pem");
        m_log = folder + QStringLiteral("/server.log");
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setProgram(QStringLiteral(ACCOUNT_SERVER_PROGRAM));
        m_process.setArguments(
            {QStringLiteral("--dev"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
             QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-cert"),
             ca + QStringLiteral("/server.pem"), QStringLiteral("--tls-key"),
             ca + QStringLiteral("/server.key"), QStringLiteral("--db"),
             folder + QStringLiteral("/account.db"), QStringLiteral("--seed"),
             testenv::sourceDir() + QStringLiteral("/server/dev-seed.json"), QStringLiteral("--log"), m_log});
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("the account server did not start");
            return false;
        }
        waitUntil([&] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                  kStartMs);
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("listening "))) {
            error = QStringLiteral("no readiness line: ") + line +
                    QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        m_baseUrl = line.section(QLatin1Char(' '), 1, 1);
        return true;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    const QString& baseUrl() const { return m_baseUrl; }
    const QString& caFile() const { return m_caFile; }

    // Request lines of the server's log that name this path.
    QStringList logged(const QString& path) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(path);
    }

private:
    QProcess m_process;
    QString m_baseUrl;
    QString m_caFile;
    QString m_log;
};

// The install tree as built, in a folder of the test's own: files are hard
// links where possible, and common.ini names the test's account server.
bool makeInstallTree(const QString& root, const AccountServer& server, QString& error)
{
    const QString dist = QFileInfo(testenv::binDir()).absolutePath();
    QDirIterator it(dist, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = root + from.mid(dist.size());
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to)) {
            error = QStringLiteral("cannot copy ") + from;
            return false;
        }
    }
    const QString ini = root + QStringLiteral("/bin/common.ini");
    QFile original(testenv::binDir() + QStringLiteral("/common.ini"));
    if (!original.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no common.ini in the install tree");
        return false;
    }
    const QByteArray content = original.readAll();
    QFile::remove(ini);
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write ") + ini;
        return false;
    }
    file.write(content + "\n[service]\napi_base=" + server.baseUrl().toUtf8() +
               "\nca_file=" + server.caFile().toUtf8() + "\n");
    return true;
}

// The movie plays: both of its colours cover a good part of the picture.
bool showsMovie(const QString& picture, const swftest::Movie& movie)
{
    const QImage image(picture);
    return swftest::sampledPixels(image, movie.background, 16) > 2000 &&
           swftest::sampledPixels(image, movie.fill, 16) > 2000;
}

// Text on the page: some pixel well away from white.
bool hasDarkPixels(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (qGray(image.pixel(x, y)) < 128) {
                return true;
            }
        }
    }
    return false;
}

bool processGone(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // With the test root kept, the tree, the logs and the server's files stay too.
        m_temp.setAutoRemove(qEnvironmentVariableIsEmpty("TORVANE_KEEP_TEST_ROOT"));
        QString error;
        ASSERT_TRUE(m_server.start(m_temp.path() + QStringLiteral("/server"), error)) << error.toStdString();
        m_tree = m_temp.path() + QStringLiteral("/Torvane");
        ASSERT_TRUE(makeInstallTree(m_tree, m_server, error)) << error.toStdString();

        // A site with Flash in it, as the preview page's sites are.
        testhttp::CannedResponse site(200,
                                      "<html><head><title>Flash site</title></head><body><h1>Flash site</h1>"
                                      "<embed src=\"/clip.swf\" width=\"400\" height=\"300\"></body></html>",
                                      "text/html");
        m_web.setRoute("/site", site);
        m_web.setRoute("/clip.swf", testhttp::CannedResponse(200, swftest::swf(m_siteMovie).toStdString(),
                                                             "application/x-shockwave-flash"));
        m_web.setRoute("/favicon.ico", testhttp::CannedResponse(404));
        ASSERT_TRUE(m_web.start()) << m_web.errorString();

        m_dataPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/torvane_win");
        QDir().mkpath(m_dataPath);
        // The site list with one site of "the web".
        QFile items(m_dataPath + QStringLiteral("/items.json"));
        ASSERT_TRUE(items.open(QIODevice::WriteOnly));
        items.write(R"([{"img":"web.icon7.png","local":false,"title":"Flash site","url":")" +
                    QByteArray::fromStdString(m_web.url("/site")) + "\"}]\n");
        items.close();

        ASSERT_TRUE(m_hub.listen(m_temp.path() + QStringLiteral("/driver")));
    }

    void TearDown() override
    {
        for (QProcess* program : {&m_quelpin, &m_host}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
        if (m_browserPid > 0 && !processGone(m_browserPid)) {
            ::kill(static_cast<pid_t>(m_browserPid), SIGKILL);
        }
        m_server.stop();
    }

    // The environment of a program that the driver plugin serves.
    QProcessEnvironment drivenEnvironment(const QString& programs) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(DRIVER_PLUGIN_ROOT));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("torvanedriver"));
        env.insert(QStringLiteral("TORVANE_E2E_DRIVER"), m_hub.path());
        env.insert(QStringLiteral("TORVANE_E2E_DRIVER_PROGRAMS"), programs);
        if (::geteuid() == 0) {
            // The engine's sandbox cannot start for root; the test turns it off.
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
        return env;
    }

    void startQuelpin()
    {
        QProcessEnvironment env = drivenEnvironment(QStringLiteral("Quelpin,Ambrel"));
        // The product's own Windows: one registry view to repair, which keeps
        // the repair's pauses (the product's, not injectable from outside) short.
        env.insert(QStringLiteral("TORVANE_MACHINE_ARCH"), QStringLiteral("x86"));
        m_quelpin.setProcessEnvironment(env);
        m_quelpin.setProcessChannelMode(QProcess::ForwardedChannels);
        m_quelpin.setWorkingDirectory(m_temp.path());
        m_quelpin.start(m_tree + QStringLiteral("/Quelpin"), QStringList());
        ASSERT_TRUE(m_quelpin.waitForStarted(10000));
    }

    QStringList profileFolders() const
    {
        static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
        return QDir(m_dataPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(pattern);
    }

    QTemporaryDir m_temp;
    AccountServer m_server;
    testhttp::TestHttpServer m_web;
    // The Flash on the site's page: colours of its own, apart from the local SWF's.
    const swftest::Movie m_siteMovie{QSize(400, 300), QColor(0x80, 0x30, 0xa0), QRect(100, 75, 200, 150),
                                     QColor(0xf0, 0xc0, 0x20), false};
    DriverHub m_hub;
    QString m_tree;
    QString m_dataPath;
    QProcess m_quelpin;
    // A program of the maker's without Qt of its own, which shows the account
    // windows through VestraUI.h (tests/vestra_exports/ExportsHost.cpp).
    QProcess m_host;
    qint64 m_browserPid = 0;
};

const QJsonObject kMainWindow = selector("QMainWidget");
const QJsonObject kInstallStack = within(selector("QStackedWidget", "stackedWidget"), "QInstallPage");

int installPageIndex(Program& tool)
{
    return tool.property(kInstallStack, QStringLiteral("currentIndex")).toInt(-1);
}

// The status of every check row that the install page shows.
QStringList rowStates(Program& tool)
{
    QStringList states;
    for (const QJsonValue& row :
         tool.list(within(selector("QLabel", "ItemText"), "QInstallPage"), {"status"})) {
        states << row.toObject().value(QStringLiteral("status")).toString();
    }
    return states;
}

bool runScan(Program& tool)
{
    if (!tool.click(selector("QPushButton", "btnRepairFlash"))) {
        return false;
    }
    // 2 is the page with the result of the scan.
    return waitUntil([&] { return installPageIndex(tool) == 2; }, kScanMs);
}

// Faults caught: a product that never logs the device in (or not against the
// configured server), a scan, repair or re-scan that does not reach its
// result on a real machine root, a repair that leaves a check failing, a
// play or site open that never reaches the browser, a browser left running
// or a profile folder left behind when the tool quits.
TEST_F(EndToEnd, UserSession)
{
    startQuelpin();
    Program* tool = m_hub.waitFor(QStringLiteral("Quelpin"), kStartMs);
    ASSERT_NE(tool, nullptr) << "the repair tool never came up";
    ASSERT_TRUE(waitUntil([&] { return tool->exists(kMainWindow); }, kStartMs)) << "no main window";

    // The device login reached the account server, which accepted it, and
    // the session went on with the account's profile under the new token.
    EXPECT_TRUE(waitUntil([&] { return !m_server.logged("/api/login_device?").isEmpty(); }, kStartMs));
    EXPECT_TRUE(m_server.logged("/api/login_device?").value(0).contains(QLatin1String(" 200 code=0 ")))
        << m_server.logged("/api/login_device?").value(0).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !m_server.logged("/api/mem_profile?").isEmpty(); }, kStartMs));

    // The three tabs and the help page, which no tab leads to.
    EXPECT_TRUE(tool->grab(kMainWindow, QStringLiteral("tab0_install")));
    const char* const tabs[] = {"tab1_play", "tab2_preview"};
    for (int tab = 1; tab <= 2; ++tab) {
        ASSERT_TRUE(tool->click(selector("QLeftTabButton", nullptr, tab)));
        ASSERT_TRUE(waitUntil([&] { return tool->exists(selector(tab == 1 ? "QPlayPage" : "QPreviewPage")); },
                              kPageMs));
        EXPECT_TRUE(tool->grab(kMainWindow, QLatin1String(tabs[tab - 1])));
    }
    const QJsonObject swap{{QStringLiteral("cmd"), QStringLiteral("swap")},
                           {QStringLiteral("selector"), selector("QPreviewPage")},
                           {QStringLiteral("layout"), QStringLiteral("hLayoutPage")},
                           {QStringLiteral("to"), hiddenToo(selector("QQuestionPage"))}};
    ASSERT_TRUE(tool->call(swap).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(waitUntil([&] { return tool->exists(selector("QQuestionPage")); }, kPageMs));
    EXPECT_TRUE(tool->grab(kMainWindow, QStringLiteral("help_page")));
    const QJsonObject back{{QStringLiteral("cmd"), QStringLiteral("swap")},
                           {QStringLiteral("selector"), selector("QQuestionPage")},
                           {QStringLiteral("layout"), QStringLiteral("hLayoutPage")},
                           {QStringLiteral("to"), hiddenToo(selector("QPreviewPage"))}};
    ASSERT_TRUE(tool->call(back).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(tool->click(selector("QLeftTabButton", nullptr, 0)));
    ASSERT_TRUE(waitUntil([&] { return tool->exists(selector("QInstallPage")); }, kPageMs));

    // A fresh machine root: nothing is installed, so checks fail.
    ASSERT_TRUE(runScan(*tool)) << "the first scan never finished";
    const QStringList first = rowStates(*tool);
    EXPECT_EQ(first.size(), 6) << first.join(',').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("error"))) << first.join(',').toStdString();
    EXPECT_TRUE(tool->grab(kMainWindow, QStringLiteral("install_failed_row")));

    // Repair all three kinds.
    for (const char* box : {"chActiveX", "chPPAPI", "chNPAPI"}) {
        if (!tool->property(selector("QCheckBox", box), QStringLiteral("checked")).toBool()) {
            ASSERT_TRUE(tool->click(selector("QCheckBox", box)));
        }
        ASSERT_TRUE(waitUntil([&] { return tool->property(selector("QCheckBox", box), "checked").toBool(); },
                              kPageMs))
            << box;
    }
    ASSERT_TRUE(tool->click(selector("QPushButton", "btnRepairNow")));
    // 4 is the page that tells how the repair went.
    ASSERT_TRUE(waitUntil([&] { return installPageIndex(*tool) == 4; }, kRepairMs))
        << "the repair never finished";
    EXPECT_EQ(tool->property(selector("QLabel", "labelText611"), QStringLiteral("status")).toString(),
              QStringLiteral("normal"))
        << tool->property(selector("QLabel", "labelText612"), QStringLiteral("text"))
               .toString()
               .toStdString();

    // Scanned again, every check passes.
    ASSERT_TRUE(tool->click(selector("QPushButton", "btnBack")));
    ASSERT_TRUE(waitUntil([&] { return installPageIndex(*tool) == 0; }, kPageMs));
    ASSERT_TRUE(runScan(*tool)) << "the second scan never finished";
    const QStringList passes = {"normal", "normal", "normal", "normal", "normal", "normal"};
    EXPECT_EQ(rowStates(*tool), passes);
    EXPECT_TRUE(tool->grab(kMainWindow, QStringLiteral("install_passed")));

    // Play a local SWF file: the browser starts with it in a tab, which plays it.
    const QString swf = m_temp.path() + QStringLiteral("/movie.swf");
    swftest::Movie movie;
    movie.compressed = true;
    ASSERT_TRUE(swftest::writeFile(swf, swftest::swf(movie)));
    ASSERT_TRUE(tool->click(selector("QLeftTabButton", nullptr, 1)));
    ASSERT_TRUE(tool->click(selector("QPushButton", "btnSelectFile")));
    ASSERT_TRUE(waitUntil([&] { return tool->exists(selector("QFileDialog")); }, kPageMs))
        << "no file dialog";
    ASSERT_TRUE(
        tool->call({{QStringLiteral("cmd"), QStringLiteral("chooseFile")}, {QStringLiteral("path"), swf}})
            .value(QStringLiteral("ok"))
            .toBool());
    EXPECT_TRUE(waitUntil([&] { return !tool->exists(selector("QDialog")); }, kPageMs))
        << "a dialog stays open: "
        << QJsonDocument(tool->list(selector("QDialog"), {"windowTitle"})).toJson().toStdString();
    Program* browser = m_hub.waitFor(QStringLiteral("Ambrel"), kStartMs);
    ASSERT_NE(browser, nullptr) << "the browser never came up";
    m_browserPid = browser->pid();
    const QJsonObject views = hiddenToo(selector("QWebEngineView"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonArray titles = browser->list(views, {"title"});
            return !titles.isEmpty() && titles.at(0).toObject().value("title").toString() == "movie.swf";
        },
        kPageMs))
        << "the SWF's tab does not carry its name";
    const QString swfPicture = testenv::artifactsDir() + QStringLiteral("/e2e_browser_swf_tab.png");
    EXPECT_TRUE(waitUntil(
        [&] {
            return !browser->grab(kMainWindow, QStringLiteral("browser_swf_tab")) ||
                   showsMovie(swfPicture, movie);
        },
        kPageMs))
        << "the SWF never played: " << swfPicture.toStdString();
    EXPECT_TRUE(showsMovie(swfPicture, movie));
    // Played, not offered for saving.
    EXPECT_FALSE(browser->exists(selector("QFileDialog")));
    const auto tabUrls = [&] {
        QStringList urls;
        for (const QJsonValue& view : browser->list(views, {"url"})) {
            urls << view.toObject().value(QStringLiteral("url")).toString();
        }
        return urls;
    };
    EXPECT_EQ(browser->list(selector("QWebTab"), {}).size(), 1);

    // Open the site tile: a second tab with the site from "the web".
    ASSERT_TRUE(tool->click(selector("QLeftTabButton", nullptr, 2)));
    ASSERT_TRUE(waitUntil([&] { return tool->exists(selector("QWebItem")); }, kPageMs));
    ASSERT_TRUE(tool->click(selector("QWebItem")));
    EXPECT_TRUE(waitUntil([&] { return !m_web.requests("/site").empty(); }, kPageMs));
    const QString siteUrl = QString::fromStdString(m_web.url("/site"));
    EXPECT_TRUE(waitUntil([&] { return browser->list(selector("QWebTab"), {}).size() == 2; }, kPageMs));
    EXPECT_TRUE(waitUntil([&] { return tabUrls().contains(siteUrl); }, kPageMs))
        << tabUrls().join(' ').toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonArray titles = browser->list(views, {"title"});
            return titles.size() == 2 && titles.at(1).toObject().value("title").toString() == "Flash site";
        },
        kPageMs));
    // The engine paints the page a moment after its title is known.
    const QString picture = testenv::artifactsDir() + QStringLiteral("/e2e_browser_two_tabs.png");
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!browser->grab(kMainWindow, QStringLiteral("browser_two_tabs"))) {
                return true;
            }
            const QImage image(picture);
            return image.height() > 200 &&
                   hasDarkPixels(image.copy(0, 100, image.width(), image.height() - 100)) &&
                   showsMovie(picture, m_siteMovie);
        },
        kPageMs))
        << "the page and its Flash were never painted";
    EXPECT_TRUE(showsMovie(picture, m_siteMovie));
    ASSERT_EQ(profileFolders().size(), 1);

    // Quit: the browser goes with the tool and leaves no profile folder.
    ASSERT_TRUE(tool->click(selector("QPushButton", "btnClose")));
    ASSERT_TRUE(m_quelpin.waitForFinished(kStartMs)) << "the repair tool did not end";
    EXPECT_EQ(m_quelpin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_quelpin.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return processGone(m_browserPid); }, kStartMs))
        << "the browser is still running";
    EXPECT_EQ(profileFolders(), QStringList());
}

// Faults caught: a QQ login page that the web view refuses because only the
// account client trusts the server's CA (the dialog then shows the engine's
// "ERR_CERT_AUTHORITY_INVALID" page), which a test that trusts the CA through
// an NSS database of its own never sees. This test puts the CA nowhere but
// into the install tree's common.ini, as scripts/run.sh does. And (mended) a
// login that the user authorised on the page and the server completed while
// the dialog never asked for it: the dialog looked for "login_jump" at the
// public QQ service, not at the one whose page the server handed out, so
// UI_Login never returned.
TEST_F(EndToEnd, TheQqLoginPageFromTheAccountServerLogsIn)
{
    m_host.setProcessEnvironment(drivenEnvironment(QStringLiteral("vestra_exports_host")));
    m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_host.setWorkingDirectory(m_temp.path());
    m_host.start(QStringLiteral(EXPORTS_HOST_PROGRAM), {m_tree + QStringLiteral("/bin/libVestra.so")});
    ASSERT_TRUE(m_host.waitForStarted(10000));
    const auto answer = [&] {
        waitUntil([&] { return m_host.canReadLine() || m_host.state() != QProcess::Running; }, kStartMs);
        return QString::fromUtf8(m_host.readLine()).trimmed();
    };
    m_host.write("product\t29\ttorvane_win\tTorvane\t3.1.0\nload\n");
    ASSERT_EQ(answer(), QStringLiteral("done"));
    ASSERT_EQ(answer(), QStringLiteral("done"));
    m_host.write("login\n");
    Program* host = m_hub.waitFor(QStringLiteral("vestra_exports_host"), kStartMs);
    ASSERT_NE(host, nullptr) << "the host never came up";
    ASSERT_TRUE(waitUntil([&] { return host->exists(selector("QLoginDialog")); }, kPageMs))
        << "no login dialog";

    // The login methods that the product allows decide which of the two QQ
    // buttons shows.
    const QJsonObject qqButton = host->exists(selector("QPushButton", "btnLoginByQQ"))
                                     ? selector("QPushButton", "btnLoginByQQ")
                                     : selector("QPushButton", "btnLoginByQQ1");
    ASSERT_TRUE(host->click(qqButton));
    const QJsonObject page = within(selector("QWebEngineView"), "QLoginBrowserDialog");
    EXPECT_TRUE(waitUntil(
        [&] { return host->property(page, QStringLiteral("title")).toString() == QStringLiteral("QQ登录"); },
        kPageMs))
        << "the stand-in page never loaded: "
        << host->property(page, QStringLiteral("title")).toString().toStdString();
    EXPECT_FALSE(m_server.logged("/dev/qq/oauth2.0/authorize").isEmpty());
    // The engine paints the page a moment after its title is known.
    const QString picture = testenv::artifactsDir() + QStringLiteral("/e2e_qq_login_page.png");
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!host->grab(selector("QLoginBrowserDialog"), QStringLiteral("qq_login_page"))) {
                return true;
            }
            // Below the title bar and inside the window's shadow: the page.
            const QImage image(picture);
            return image.width() > 100 && hasDarkPixels(image.copy(20, 70, image.width() - 40, 200));
        },
        kPageMs));

    // Nothing but the install tree's settings trusted the CA: the NSS
    // database that the engine made in this HOME knows no certificate.
    QProcess list;
    list.start(QStringLiteral("certutil"), {QStringLiteral("-L"), QStringLiteral("-d"),
                                            QStringLiteral("sql:") + QDir::homePath() + "/.pki/nssdb"});
    if (list.waitForFinished(10000) && list.exitCode() == 0) {
        EXPECT_FALSE(list.readAllStandardOutput().contains("Torvane"));
    }

    // The user authorises: the page's own button, pressed in the page.
    ASSERT_TRUE(host->call({{QStringLiteral("cmd"), QStringLiteral("set")},
                            {QStringLiteral("selector"), page},
                            {QStringLiteral("prop"), QStringLiteral("url")},
                            {QStringLiteral("value"),
                             QStringLiteral("javascript:document.getElementById('go').click()")}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    EXPECT_TRUE(waitUntil([&] { return !m_server.logged("/api/open-callback").isEmpty(); }, kPageMs))
        << "the page never reached the server's callback";
    EXPECT_TRUE(waitUntil([&] { return !m_server.logged("/api/getToken").isEmpty(); }, kPageMs))
        << "the dialog never asked the server for the login";
    EXPECT_EQ(answer(), QStringLiteral("true"));
    m_host.write("islogin\n");
    EXPECT_EQ(answer(), QStringLiteral("true"));
    m_host.write("unload\nquit\n");
    EXPECT_EQ(answer(), QStringLiteral("done"));
    EXPECT_TRUE(m_host.waitForFinished(kStartMs));
}

} // namespace
