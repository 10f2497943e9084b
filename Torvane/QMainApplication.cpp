#include "QMainApplication.h"

#include "QGlobal.h"
#include "QKernelManager.h"
#include "QMainWidget.h"

#include "CGlobal.h"
#include "CSetting.h"
#include "CrashHandler.h"
#include "HttpManager.h"
#include "JsonUtil.h"
#include "QCustomUI.h"
#include "QDtaProduct.h"
#include "QGlobalSettings.h"
#include "QHttpClient.h"
#include "QUIScale.h"
#include "QUser.h"
#include "RasterWindow.h"
#include "QtTranslation.h"
#include "QuitSignals.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QResource>

#include <memory>
#include <string>

namespace {

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// The INI files beside the programs; a missing one is skipped and its
// defaults apply, which the log notes.
void loadSettingsFile(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QLOG_WARNING(L"Settings file \"%s\" is missing; its defaults apply", wide(path).c_str());
        return;
    }
    QGlobalSettings::load(path);
    QLOG_INFO(L"start-up: settings loaded from \"%s\"", wide(path).c_str());
}

// A copy with text of its own. Vestra keeps what the tool hands its
// singletons until the process exits, after the launcher has unloaded this
// library: a text that still shared one of this library's literals (the
// defaults of a missing app.ini) would then be read from unmapped memory.
QString ownedCopy(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace

QMainApplication::QMainApplication(int& argc, char** argv) : QSingleApplication(argc, argv)
{
    QGlobal::init();
    qorv::logger::Instance()->init(wide(QGlobal::logPath()));
    QLOG_INFO(L"start-up: folders ready, data folder \"%s\", program folder \"%s\"",
              wide(QGlobal::dataPath()).c_str(), wide(QGlobal::appPath()).c_str());
    CSetting::init(QGlobal::dataPath() + QStringLiteral("/cache.ini"));
    QLOG_INFO(L"start-up: cache.ini opened");
    const std::wstring appName = wide(QCoreApplication::applicationName());
    installCrashHandler(appName.c_str());
    QLOG_INFO(L"start-up: crash hook installed for \"%s\"", appName.c_str());
    loadSettingsFile(QGlobal::appPath() + QStringLiteral("/app.ini"));
    loadSettingsFile(QGlobal::appPath() + QStringLiteral("/core.dll"));
    setServerName(QGlobal::appKey());
    QLOG_INFO(L"start-up: single-instance name \"%s\"", wide(QGlobal::appKey()).c_str());
    CGlobal::init();
    QLOG_INFO(L"start-up: shared library initialised");
}

QMainApplication::~QMainApplication()
{
    CSetting::release();
    QLOG_INFO(L"shut-down: cache.ini closed");
    CGlobal::release();
    QLOG_INFO(L"shut-down: shared library released");
    QLOG_INFO(L"shut-down: log closed");
    qorv::logger::Instance()->close();
}

QMainApplication::ProductIdentity QMainApplication::productIdentity()
{
    return {kProductType, QGlobal::appKey(), QGlobalSettings::getAppName(), QGlobalSettings::getVersion()};
}

void QMainApplication::beforeRun()
{
    jsonx::registerMetaType();
    // A terminating signal ends the event loop the way closing the window
    // does, so the browser is ended and the services stop in order.
    plat::quitOnTerminationSignals();
    registerSkin();
    HttpManager::Instance()->start(5);
    QLOG_INFO(L"start-up: HTTP core started");
    QKernelManager::instance();
    QLOG_INFO(L"start-up: browser link listening");
    QUIScale::init();
    QHttpClient::Instance()->start(3);
    QLOG_INFO(L"start-up: pooled HTTP client started");
    QCustomUI::setAboutImage(ownedCopy(QStringLiteral(":/image/logo.about.png")));
    QLOG_INFO(L"start-up: about image set");
    const ProductIdentity product = productIdentity();
    QUser::Instance()->setProduct(QDtaProduct(static_cast<QAppType>(product.type), ownedCopy(product.id),
                                              ownedCopy(product.name), ownedCopy(product.version)));
    QLOG_INFO(L"start-up: product %d \"%s\" \"%s\" %s", product.type, wide(product.id).c_str(),
              wide(product.name).c_str(), wide(product.version).c_str());
    loadLanguage();
}

void QMainApplication::registerSkin()
{
    const QString path = QGlobal::appPath() + QStringLiteral("/skin.bin");
    if (!QResource::registerResource(path)) {
        // The pages then lack their pictures and the repair its player files;
        // the tool still starts.
        QLOG_WARNING(L"Resource package \"%s\" is missing or unreadable", wide(path).c_str());
        return;
    }
    m_skinPath = path;
    QLOG_INFO(L"start-up: resource package registered");
}

void QMainApplication::unregisterSkin()
{
    // Qt keeps a registered package until it is unregistered, also past the
    // unloading of this library by the launcher.
    if (m_skinPath.isEmpty()) {
        return;
    }
    QResource::unregisterResource(m_skinPath);
    m_skinPath.clear();
    QLOG_INFO(L"shut-down: resource package released");
}

void QMainApplication::loadLanguage()
{
    const QString lang = QGlobalSettings::getLanguage();
    qttranslation::install(lang);
    const QString name = QStringLiteral("torvane");
    const QString path = QStringLiteral("%1/language/%2_%3.qm").arg(QGlobal::appPath(), name, lang);
    if (!QFileInfo::exists(path)) {
        QLOG_WARNING(L"Translation \"%s\" is missing; the built-in texts are shown", wide(path).c_str());
        return;
    }
    loadTranslator(QGlobal::appPath(), name, lang);
    QLOG_INFO(L"start-up: translation \"%s\" installed", wide(lang).c_str());
}

int QMainApplication::onRun()
{
    auto window = std::make_shared<QMainWidget>();
    setMainWindow(window);
    // The window holds no OpenGL content; the driver is loaded when a web
    // page is first shown, not before the first window.
    rasterwindow::show(*window);
    QLOG_INFO(L"start-up: main window shown");
    const int code = exec();
    QLOG_INFO(L"shut-down: event loop ended with %d", code);
    return code;
}

void QMainApplication::afterRun()
{
    QKernelManager::release();
    QLOG_INFO(L"shut-down: browser link released");
    HttpManager::Instance()->stop();
    QLOG_INFO(L"shut-down: HTTP core stopped");
    QHttpClient::Instance()->close();
    QLOG_INFO(L"shut-down: pooled HTTP client stopped");
    // The account session started Vestra's HTTP core; its threads must be
    // joined before the launcher unloads the libraries.
    QUser::Instance()->shutdown();
    QLOG_INFO(L"shut-down: account session stopped");
    // The event loop has ended, so no page draws a picture from it any more.
    unregisterSkin();
}

QString QMainApplication::alreadyRunningNotice() const
{
    // In the words of the tool's other terminal lines, not the launcher's
    // program name.
    return QStringLiteral("The repair tool is already running; its window was brought to the front");
}
