#pragma once

#include <QString>
#include <QVector>

class QWebEngineProfile;
class QWebEngineSettings;
class QWebPage;

// The browser process's side of the web engine: the switches the engine starts
// with, the engine's start-up on the per-run profile folder, the settings every
// profile gets, and the factory of tab pages.
//
// The engine reads its start-up configuration from the environment when its
// first profile comes into being, so start() must run before anything creates
// a profile or a page. Qt::AA_ShareOpenGLContexts must be set before the
// application object exists (main does that).
class QBrowserApp
{
public:
    struct Switch
    {
        QString name;
        QString value;
        bool operator==(const Switch& other) const { return name == other.name && value == other.value; }
    };

    struct SwitchList
    {
        // Passed to the engine as --name=value, in this order.
        QVector<Switch> engine;
        // Stands for the switch "plugin-policy" = "allow", which the engine
        // does not know: plug-ins (Flash, the PDF viewer) may load.
        bool pluginsEnabled = false;
    };

    // The switches for a browser installed in `programFolder`. The local Flash
    // plug-in is named only when its file exists; `engineLog` turns the
    // engine's own verbose log on standard error on, and without it the
    // engine reports fatal errors only (enginelog::switches).
    static SwitchList switchList(const QString& programFolder, bool engineLog);

    // "<programFolder>/plugins/libpepflashplayer.so".
    static QString flashPluginPath(const QString& programFolder);
    // "<programFolder>/player": the stand-in Flash player's files.
    static QString playerFolder(const QString& programFolder);
    // Chooses how Flash content plays and logs the choice: the plug-in when
    // its file exists (its switches, no player in any page), otherwise the
    // stand-in player when its files are installed. Returns whether the
    // player is on. start() calls it.
    static bool useFlashPlayer(const QString& programFolder);

    // The engine's helper program, Pellora in the program folder; empty when
    // that file is missing (the engine aborts on a helper path that names no
    // file, so its own helper is used then).
    static QString helperPath(const QString& programFolder);

    // The switches as one value of QTWEBENGINE_CHROMIUM_FLAGS: "--name=value"
    // separated by blanks; a value with blanks is enclosed in double quotes.
    static QString commandLineText(const QVector<Switch>& switches);

    // What every profile of the browser sends and shows.
    static QString userAgent();
    static QString acceptLanguage();
    static QString locale();

    // The page that a tab opens when nothing else is asked for. Settable, so
    // that tests never reach out to the public address.
    static QString startPage();
    static void setStartPage(const QString& url);

    // The per-run profile folder: a new name of 32 lower-case hex digits on
    // every call.
    static QString newProfileFolderName();
    static bool isProfileFolderName(const QString& name);

    // Removes the per-run folders that browsers which did not end cleanly left
    // in `dataPath`. Only called while this process holds the browser's single
    // instance, so none of them belongs to a running browser.
    static void removeStaleProfileFolders(const QString& dataPath);

    // Creates this run's profile folder in `dataPath` and arranges its removal
    // at the very end of the process, after the engine has let go of it (the
    // engine still writes into its profile while it shuts down). Must run
    // before start(). Returns the folder's path.
    static QString createProfileFolder(const QString& dataPath);
    static const QString& profileFolder();

    QBrowserApp() = default;
    QBrowserApp(const QBrowserApp&) = delete;
    QBrowserApp& operator=(const QBrowserApp&) = delete;

    // Starts the engine (once per process): the Flash choice, helper program,
    // switches, locale, and the default profile on the per-run folder's
    // "cache" and "user".
    void start(const QString& programFolder, const QString& profileFolder);
    bool isStarted() const;

    // Gives a profile the browser's user agent, languages, plug-in settings and
    // local pages that read no local file.
    static void configureProfile(QWebEngineProfile* profile);
    static void configureSettings(QWebEngineSettings* settings);

    // A new tab page for the URL, without parent; the caller lays it out and
    // deletes it.
    QWebPage* createPage(const QString& url);

    // The engine's part of the shut-down, once the event loop has ended: pages
    // that were closed just before are deleted now (their deferred deletion
    // would never run), so that no page outlives its profile.
    static void shutdown();
};
