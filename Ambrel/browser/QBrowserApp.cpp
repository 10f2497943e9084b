#include "QBrowserApp.h"

#include "QPlayerSchemeHandler.h"
#include "QWebPage.h"

#include "EngineLog.h"
#include "FileSystem.h"
#include "Md5.h"
#include "ProgramInfo.h"
#include "UserPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

const char kHelperPathVariable[] = "QTWEBENGINEPROCESS_PATH";
const char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

QString& startPageValue()
{
    static QString value = QStringLiteral("https://www.baidu.com/");
    return value;
}

QString& profileFolderValue()
{
    static QString value;
    return value;
}

// The switch "plugin-policy" = "allow": plug-ins, Flash and the PDF viewer
// among them, may load in every page.
constexpr bool kPluginPolicyAllow = true;

bool g_started = false;

void removeProfileFolderAtExit()
{
    const QString& folder = profileFolderValue();
    if (!folder.isEmpty()) {
        // A file that a child process still holds may keep a part of it; the
        // next start removes what is left.
        plat::removeTree(QFile::encodeName(folder).toStdString());
    }
}

} // namespace

QBrowserApp::SwitchList QBrowserApp::switchList(const QString& programFolder, bool engineLog)
{
    SwitchList list;
    // "plugin-policy" has no engine switch; it becomes the profiles' setting.
    list.pluginsEnabled = kPluginPolicyAllow;
    list.engine.append({QStringLiteral("force-device-scale-factor"), QStringLiteral("1.0")});
    list.engine.append({QStringLiteral("enable-experimental-web-platform-features"), QStringLiteral("1")});
    const QString plugin = flashPluginPath(programFolder);
    if (QFileInfo(plugin).isFile()) {
        list.engine.append({QStringLiteral("ppapi-flash-version"), QStringLiteral("34.0.0.242")});
        list.engine.append({QStringLiteral("ppapi-flash-path"), plugin});
    }
    list.engine.append({QStringLiteral("lang"), locale()});
    for (const enginelog::Switch& item : enginelog::switches(engineLog)) {
        list.engine.append({item.name, item.value});
    }
    return list;
}

QString QBrowserApp::flashPluginPath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/plugins/libpepflashplayer.so");
}

QString QBrowserApp::helperPath(const QString& programFolder)
{
    const QString helper = programFolder + QLatin1Char('/') + plat::executableName(QStringLiteral("Pellora"));
    return QFileInfo(helper).isFile() ? helper : QString();
}

QString QBrowserApp::commandLineText(const QVector<Switch>& switches)
{
    QStringList parts;
    for (const Switch& item : switches) {
        QString value = item.value;
        if (value.contains(QLatin1Char(' '))) {
            value = QLatin1Char('"') + value + QLatin1Char('"');
        }
        parts.append(QStringLiteral("--%1=%2").arg(item.name, value));
    }
    return parts.join(QLatin1Char(' '));
}

QString QBrowserApp::userAgent()
{
    return QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/78.0.3538.35 Safari/537.36 (kestrum/vlc2.0.1)");
}

QString QBrowserApp::acceptLanguage()
{
    return QStringLiteral("zh-CN");
}

QString QBrowserApp::locale()
{
    return QStringLiteral("zh-CN");
}

QString QBrowserApp::startPage()
{
    return startPageValue();
}

void QBrowserApp::setStartPage(const QString& url)
{
    startPageValue() = url;
}

QString QBrowserApp::newProfileFolderName()
{
    // Milliseconds since boot and seconds since 1970 alone repeat within one
    // millisecond; the random part keeps two calls apart.
    const QString seed = QStringLiteral("%1-%2-%3")
                             .arg(quint64(QDeadlineTimer::current().deadline()))
                             .arg(quint64(QDateTime::currentSecsSinceEpoch()))
                             .arg(QRandomGenerator::system()->generate64());
    return QString::fromStdString(md5Hex(seed.toStdString()));
}

bool QBrowserApp::isProfileFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(name).hasMatch();
}

void QBrowserApp::removeStaleProfileFolders(const QString& dataPath)
{
    if (dataPath.isEmpty()) {
        return;
    }
    const QStringList entries = QDir(dataPath).entryList(QDir::Dirs | QDir::Files | QDir::System |
                                                         QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (!isProfileFolderName(name) || name == QFileInfo(profileFolderValue()).fileName()) {
            continue;
        }
        const QFileInfo entry(dataPath + QLatin1Char('/') + name);
        if (entry.isDir() || entry.isSymLink()) {
            plat::removeTree(QFile::encodeName(entry.filePath()).toStdString());
        }
    }
}

QString QBrowserApp::createProfileFolder(const QString& dataPath)
{
    QString& folder = profileFolderValue();
    if (!folder.isEmpty()) {
        return folder;
    }
    folder = dataPath + QLatin1Char('/') + newProfileFolderName();
    plat::makePrivateDir(folder);
    // Post routines run in the reverse order of their registration, and the
    // engine registers its own tear-down when it starts, after this one: the
    // folder therefore goes only after the engine has written its last file.
    qAddPostRoutine(removeProfileFolderAtExit);
    return folder;
}

const QString& QBrowserApp::profileFolder()
{
    return profileFolderValue();
}

void QBrowserApp::start(const QString& programFolder, const QString& profileFolder)
{
    if (g_started) {
        return;
    }
    g_started = true;
    const QString helper = helperPath(programFolder);
    if (!helper.isEmpty()) {
        qputenv(kHelperPathVariable, QFile::encodeName(helper));
    }
    useFlashPlayer(programFolder);
    const bool engineLog = enginelog::requested();
    if (!engineLog) {
        // What pages write to their console, which the engine hands to this
        // category ("js: The AudioContext was not allowed to start").
        QLoggingCategory::setFilterRules(QStringLiteral("js=false"));
    }
    const SwitchList switches = switchList(programFolder, engineLog);
    // Once this variable is set the engine no longer reads the program's own
    // arguments as switches: the browser's argument is a link message, not an
    // engine option.
    QByteArray flags = qgetenv(kFlagsVariable).trimmed();
    if (!flags.isEmpty()) {
        flags.append(' ');
    }
    flags.append(commandLineText(switches.engine).toUtf8());
    qputenv(kFlagsVariable, flags);

    // The first profile starts the engine, which reads both variables now.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->setCachePath(profileFolder + QStringLiteral("/cache"));
    profile->setPersistentStoragePath(profileFolder + QStringLiteral("/user"));
    configureProfile(profile);

    // Programs that the browser opens must not inherit the engine's set-up.
    qunsetenv(kHelperPathVariable);
    qunsetenv(kFlagsVariable);
}

bool QBrowserApp::useFlashPlayer(const QString& programFolder)
{
    const QString plugin = flashPluginPath(programFolder);
    const QString player = playerFolder(programFolder);
    QPlayerSchemeHandler::setPlayerFolder(player);
    const bool pluginPresent = QFileInfo(plugin).isFile();
    const bool playerOn = !pluginPresent && QPlayerSchemeHandler::hasPlayerFiles(player);
    QPlayerSchemeHandler::setPlayerOn(playerOn);
    // On standard error: the browser keeps no log file of its own.
    if (pluginPresent) {
        qInfo("Flash: the plug-in %s", qUtf8Printable(plugin));
    } else if (playerOn) {
        qInfo("Flash: the stand-in player in %s", qUtf8Printable(player));
    } else {
        qWarning("Flash: neither the plug-in %s nor the player files in %s; Flash content does not play",
                 qUtf8Printable(plugin), qUtf8Printable(player));
    }
    return playerOn;
}

QString QBrowserApp::playerFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("/player");
}

bool QBrowserApp::isStarted() const
{
    return g_started;
}

void QBrowserApp::configureProfile(QWebEngineProfile* profile)
{
    profile->setHttpUserAgent(userAgent());
    profile->setHttpAcceptLanguage(acceptLanguage());
    configureSettings(profile->settings());
}

void QBrowserApp::configureSettings(QWebEngineSettings* settings)
{
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, kPluginPolicyAllow);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, kPluginPolicyAllow);
    // A SWF or a video that asks for full screen gets it (and Esc leaves it).
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // A local page's scripts read no local file, as in a desktop browser: by
    // default the engine lets them read every file: address and see the
    // pixels of local images. The page still shows its own pictures, runs
    // its scripts and frames; QLocalFileInterceptor keeps those to its folder.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

QWebPage* QBrowserApp::createPage(const QString& url)
{
    return new QWebPage(url);
}

void QBrowserApp::shutdown()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
