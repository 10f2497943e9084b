#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QTemporaryDir;
class QWebEngineDownloadItem;
class QWebEnginePage;

// SWF files of the web play in the tab that opens them, as local ones do,
// while the stand-in Flash player is on. The player page is of the player's
// own origin and may not read another origin's file, so the engine fetches
// the file (with the page's cookies, proxy and certificate checks) into a
// folder of this tab's own, and the player page plays that copy under the
// web address. The folder goes with the tab.
//
// One fetch runs at a time: a new one cancels the one before. A fetch stops
// at QPlayerSchemeHandler::webSwfLimit(), and the player page says the file
// is too large.
class QWebSwfFetch : public QObject
{
    Q_OBJECT

public:
    // `page` is the tab's page; it outlives this object, and the tab's
    // profile outlives the page.
    explicit QWebSwfFetch(QWebEnginePage* page);
    ~QWebSwfFetch() override;

    // An http(s) address whose path names a SWF file.
    static bool isWebSwf(const QUrl& url);

    // Fetches the SWF at `address` and loads its player page into the page.
    // False when the page has no player to play it in.
    bool play(const QUrl& address);
    // Takes over a download that is one of this object's fetches, or the
    // page's own navigation whose answer turned out to be a SWF: the file
    // goes into the tab's folder and plays. False for any other download,
    // which is left as it is.
    bool take(QWebEngineDownloadItem* item);

private:
    struct Fetch
    {
        QUrl playerPage;
        QPointer<QWebEngineDownloadItem> item;
        bool tooLarge = false;
        bool done = false;
    };

    QUrl addFetch(const QUrl& address);
    void showLater(const QUrl& playerPage);
    void accept(const QString& name, QWebEngineDownloadItem* item);
    void onProgress(const QString& name, qint64 received, qint64 total);
    // Tells the player page how the fetch ended.
    void finish(const QString& name);
    void cancelRunning();

    QWebEnginePage* m_page;
    std::unique_ptr<QTemporaryDir> m_folder;
    // File name in the folder -> its fetch.
    QHash<QString, Fetch> m_fetches;
    // The fetch that runs; empty when none does.
    QString m_current;
};
