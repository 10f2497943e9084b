// A small program on QSingleApplication that the tests start as a real
// process. It reports what happens on its standard output, one line per
// event, and takes its orders from options on its own command line (which is
// itself a test of the option parse).
//
//   -mode=guard -server=<name> [-minimized]
//       Runs the single-instance guard. The first instance shows a window
//       (minimised on request), prints "ready" and quits after the first later
//       start has connected, printing "accepted <normal|minimized>". A later
//       instance prints "already-running" and "run-ms <n>" and exits with the
//       result of run().
//   -mode=guard -server=<name> -covered
//       As the first instance above, with a second window over the first one.
//       Before "ready" and after "accepted" it prints which of the two the X
//       server has in front ("front main" or "front cover").
//   -mode=guard -server=<name> -stay
//       The first instance stays after connections, prints "message <text>"
//       for each message (a line) that arrives and quits on the message "quit".
//   -mode=translate -dir=<folder> -name=<n> -lang=<l> -missing=<l2>
//       Prints the translation of "Hello" before loading, after loading
//       <n>_<l> and after trying the missing <n>_<l2>.
//   -mode=args
//       Prints every argument ("arg <text>") and option ("option <k>=<v>").

#include "QSingleApplication.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ProbeApplication : public QSingleApplication
{
public:
    using QSingleApplication::QSingleApplication;

    void onAlreadyRunning(QLocalSocket* socket) override
    {
        say(QStringLiteral("already-running %1").arg(socket->state() == QLocalSocket::ConnectedState));
    }

    void acceptConnection() override
    {
        QSingleApplication::acceptConnection();
        const bool minimized = mainWindow() && mainWindow()->isMinimized();
        say(QStringLiteral("accepted %1").arg(minimized ? "minimized" : "normal"));
        if (m_cover) {
            sayFront();
        }
        if (!hasOption(QStringLiteral("stay"))) {
            QTimer::singleShot(0, this, &QCoreApplication::quit);
        }
    }

    void receiveMessage(const QString& message) override
    {
        say(QStringLiteral("message ") + message);
        if (message == QLatin1String("quit")) {
            QTimer::singleShot(0, this, &QCoreApplication::quit);
        }
    }

    int onRun() override
    {
        auto window = std::make_shared<QWidget>();
        setMainWindow(window);
        if (hasOption(QStringLiteral("minimized"))) {
            window->showMinimized();
        } else {
            window->show();
        }
        if (hasOption(QStringLiteral("covered"))) {
            cover(*window);
        }
        say(QStringLiteral("ready"));
        return exec();
    }

private:
    static bool exposed(const QWidget& widget)
    {
        return widget.windowHandle() && widget.windowHandle()->isExposed();
    }

    // The cover is shown after the main window, so the X server stacks it
    // above.
    void cover(QWidget& window)
    {
        const QRect place(100, 100, 400, 300);
        window.setGeometry(place);
        m_cover = std::make_unique<QWidget>();
        m_cover->setGeometry(place);
        m_cover->show();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !(exposed(window) && exposed(*m_cover))) {
            processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        sayFront();
    }

    // Asks the X server which top-level window is at the main window's
    // centre.
    void sayFront()
    {
        QWidget* front = topLevelAt(mainWindow()->geometry().center());
        say(QStringLiteral("front %1")
                .arg(front == mainWindow()    ? "main"
                     : front == m_cover.get() ? "cover"
                                              : "none"));
    }

    std::unique_ptr<QWidget> m_cover;
};

int translate(ProbeApplication& app)
{
    const auto hello = [] { return QCoreApplication::translate("Probe", "Hello"); };
    say(QStringLiteral("before %1").arg(hello()));
    app.loadTranslator(app.option(QStringLiteral("dir")), app.option(QStringLiteral("name")),
                       app.option(QStringLiteral("lang")));
    say(QStringLiteral("loaded %1").arg(hello()));
    app.loadTranslator(app.option(QStringLiteral("dir")), app.option(QStringLiteral("name")),
                       app.option(QStringLiteral("missing")));
    say(QStringLiteral("missing %1").arg(hello()));
    return 0;
}

int listArguments(ProbeApplication& app)
{
    for (const QString& argument : app.commandLineArguments()) {
        say(QStringLiteral("arg ") + argument);
    }
    for (const auto& [key, value] : app.options()) {
        say(QStringLiteral("option %1=%2").arg(QString::fromStdString(key), QString::fromStdString(value)));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ProbeApplication app(argc, argv);
    const QString mode = app.option(QStringLiteral("mode"));
    if (mode == QLatin1String("translate")) {
        return translate(app);
    }
    if (mode == QLatin1String("args")) {
        return listArguments(app);
    }
    app.setServerName(app.option(QStringLiteral("server")));
    QElapsedTimer timer;
    timer.start();
    const int result = app.run();
    say(QStringLiteral("run-ms %1").arg(timer.elapsed()));
    return result;
}
