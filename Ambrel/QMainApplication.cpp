#include "QMainApplication.h"

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QHistoryDatabase.h"
#include "QKernelManager.h"
#include "QMainWidget.h"

#include "CrashHandler.h"
#include "HttpManager.h"
#include "QGlobalSettings.h"
#include "QLinkBuffer.h"
#include "QtTranslation.h"
#include "QuitSignals.h"

#include <QLocalSocket>

#include <string>

namespace {

// How long a later start waits for its argument to reach the running browser.
constexpr int kForwardWaitMs = 1000;

} // namespace

QMainApplication::QMainApplication(int& argc, char** argv) : QSingleApplication(argc, argv)
{
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Ambrel);
    QGlobal::init();
    const std::wstring name = applicationName().toStdWString();
    installCrashHandler(name.c_str());
    QGlobalSettings::load(QGlobal::appPath() + QStringLiteral("/app.ini"));
    setServerName(QStringLiteral("ambrel_win"));
}

QMainApplication::~QMainApplication() = default;

void QMainApplication::onAlreadyRunning(QLocalSocket* socket)
{
    const QStringList arguments = commandLineArguments();
    if (arguments.size() < 2) {
        return;
    }
    socket->write(QLinkBuffer::frame(arguments.at(1)));
    socket->flush();
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(kForwardWaitMs)) {
    }
}

void QMainApplication::receiveMessage(const QString& message)
{
    // One whole message: the application cuts what arrives into messages.
    if (auto* window = qobject_cast<QMainWidget*>(mainWindow())) {
        window->onRecvMessage(message);
    }
}

void QMainApplication::beforeRun()
{
    // A terminating signal ends the event loop, so the normal shut-down runs
    // and the per-run profile folder goes.
    plat::quitOnTerminationSignals();
    HttpManager::Instance()->start(5);
    QHistoryDatabase::instance();
    loadLanguage();
}

void QMainApplication::loadLanguage()
{
    const QString lang = QGlobalSettings::getLanguage();
    // The "Save As" dialog and the edit fields' menus are Qt's own.
    qttranslation::install(lang);
    loadTranslator(QStringLiteral(":"), QStringLiteral("torvane"), lang);
}

int QMainApplication::onRun()
{
    if (!QKernelManager::instance()->connectServer()) {
        return 0;
    }
    auto window = std::make_shared<QMainWidget>();
    setMainWindow(window);
    window->show();
    return exec();
}

void QMainApplication::afterRun()
{
    QKernelManager::release();
    HttpManager::Instance()->stop();
    QHistoryDatabase::release();
    QBrowserApp::shutdown();
}
