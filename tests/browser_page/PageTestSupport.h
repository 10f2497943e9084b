#pragma once

#include "QBrowserHandler.h"
#include "QWebPage.h"

#include "TestHttpServer.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <ostream>
#include <string>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pagetest {

constexpr int kWaitMs = 30000;

// Starts the web engine once per process the way the browser does (per-run
// profile folder, the browser's switches), after the test's private CA has
// been made trusted in the engine's certificate store (an NSS database in the
// test's own HOME). Returns the per-run profile folder.
QString startEngine();

// The text as it would be written into a page.
inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// A page shown in a window of its own, 800 x 600, with its desktop seams
// recorded instead of reaching the desktop.
struct ShownPage
{
    explicit ShownPage(const QString& url);
    ~ShownPage();

    QBrowserHandler* handler() const { return page->handler(); }

    std::unique_ptr<QWebPage> page;
    QStringList opened;   // URLs handed to the external opener
    QStringList alerts;   // texts of script alerts
    QStringList proposed; // paths the save dialog was opened with
    QString saveAnswer;   // what the save dialog answers (empty: cancel)
    int loadsFinished = 0;
    bool lastLoadOk = false;
};

// Waits until the page's next load has finished (counted from `before`).
bool waitForLoad(ShownPage& shown, int before);
// Loads the URL and waits until its load has finished.
bool loadAndWait(ShownPage& shown, const QString& url);

// Runs script in the page's main world and waits for its result.
QVariant runScript(QWebPage* page, const QString& script);

// A left click, as the user makes it, at the centre of the element that the
// script expression yields (an Element; it may be inside a same-origin
// frame, its position is then taken in the top document).
void clickAt(QWebPage* page, const QPoint& position);
QPoint elementCentre(QWebPage* page, const QString& elementExpression);
void clickElement(QWebPage* page, const QString& elementExpression);

// The widget that receives the keyboard and mouse input of the rendered page.
QWidget* inputWidget(QWebPage* page);

// A port on 127.0.0.1 on which nothing listens.
int refusedPort();

// A small red PNG picture.
QByteArray png();

} // namespace pagetest
