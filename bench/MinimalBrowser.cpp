// The peer of the browser benchmark: the least a program needs to do what
// Ambrel does with a "url:" message, and nothing else. It connects to the
// local server named by its first argument, opens the page of its second
// argument, and opens a new tab for each "url:<address>" line it reads.
//
//   minimal_browser <socket path> <first page>

#include <QApplication>
#include <QLocalSocket>
#include <QTabWidget>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    // Like Ambrel's: a profile that keeps nothing once the program ends.
    QWebEngineProfile profile;
    QTabWidget tabs;
    tabs.resize(1024, 700);
    const auto open = [&](const QString& url) {
        auto* view = new QWebEngineView(&tabs);
        view->setPage(new QWebEnginePage(&profile, view));
        view->load(QUrl(url));
        tabs.setCurrentIndex(tabs.addTab(view, url));
    };
    open(QString::fromLocal8Bit(argv[2]));
    tabs.show();

    QLocalSocket link;
    QObject::connect(&link, &QLocalSocket::readyRead, [&] {
        while (link.canReadLine()) {
            const QString line = QString::fromUtf8(link.readLine()).trimmed();
            if (line.startsWith(QLatin1String("url:"))) {
                open(line.mid(4));
            }
        }
    });
    QObject::connect(&link, &QLocalSocket::disconnected, &app, &QApplication::quit);
    link.connectToServer(QString::fromLocal8Bit(argv[1]));
    if (!link.waitForConnected(10000)) {
        return 1;
    }
    return app.exec();
}
