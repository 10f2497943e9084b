#pragma once

#include "QLinkBuffer.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLocalSocket;
class QTranslator;
class QWidget;

namespace plat {
class LocalServer;
}

// The application object of the repair tool and of the browser: parses the
// command line into options, keeps one instance per server name (a later start
// wakes the first one's window and ends), runs the subclass's hooks around the
// event loop and loads translations from the program folder.
class QSingleApplication : public QApplication
{
    Q_OBJECT
public:
    using OptionMap = std::map<std::string, std::string>;

    QSingleApplication(int& argc, char** argv);
    ~QSingleApplication() override;

    void setServerName(const QString& name);
    void setMainWindow(std::shared_ptr<QWidget> window);
    QWidget* mainWindow() const;

    QStringList commandLineArguments() const;
    bool hasOption(const QString& name) const;
    QString option(const QString& name) const;

    // Installs "<dir>/language/<name>_<lang>.qm" when that file exists; a
    // missing file keeps the translator installed before.
    void loadTranslator(const QString& dir, const QString& name, const QString& lang);
    // The same with the program folder as `dir`.
    void loadTranslator(const QString& name, const QString& lang);

    // Starts a program with its arguments, not waiting for it; its output is
    // discarded.
    void launch(const QString& program, const QStringList& args);
    // Shows the main window and raises it above the others.
    void showOnTop();

    bool isRunning();
    bool startServer();

    // Splits a raw command line (UTF-8) into tokens: blanks outside quotes
    // separate, and a double or a single quote flips one shared in-quotes flag
    // and is dropped (so either kind closes the other). Empty tokens are
    // dropped; tabs are ordinary characters.
    static std::vector<std::string> parseCommandLine(const std::string& line);
    // The "-name=value" options of a raw command line: every token that starts
    // with '-' or '\' after trimming; leading dashes removed, the name
    // lower-cased (ASCII), the value after the first '='; the last one wins.
    static OptionMap parseOptions(const std::string& line);

    const OptionMap& options() const { return m_options; }

public slots:
    virtual void newLocalConnection();

public:
    virtual int run();
    // One message a later instance sent: text up to a "\n" (not included),
    // decoded from UTF-8 once the whole line is there. Text a connection
    // leaves without its line end is dropped with the connection.
    virtual void receiveMessage(const QString& message);
    virtual void onAlreadyRunning(QLocalSocket* socket);
    // The line a later start prints on its standard error before it ends
    // with 0: without it a start from a terminal ends without a word.
    virtual QString alreadyRunningNotice() const;
    virtual void acceptConnection();
    virtual int onRun();
    virtual void beforeRun();
    virtual void afterRun();

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    std::unique_ptr<plat::LocalServer> m_server;
    std::unique_ptr<QTranslator> m_translator;
    std::shared_ptr<QWidget> m_mainWindow;
    QString m_serverName;
    void readMessages(QLocalSocket* socket);

    QLocalSocket* m_client = nullptr;
    std::map<QLocalSocket*, QLinkBuffer> m_buffers;
    QStringList m_arguments;
    OptionMap m_options;
};
