#include "CEngineWebViewBackend.h"

#include "QEngineWebViewPeer.h"

#include "EngineLog.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QRandomGenerator>
#include <QStringList>
#include <QWebEngineProfile>

namespace {

const char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Makes a profile. The first one of the process starts the engine, which
// then reads its switches from the environment once: the pages' language
// (its error pages are in it) and whether it logs. Programs that the host
// starts later must not inherit them, so the variable is put back at once.
QWebEngineProfile* makeProfile(const QString& language, bool engineLog)
{
    static bool engineStarted = false;
    if (engineStarted) {
        return new QWebEngineProfile();
    }
    engineStarted = true;
    const bool hadFlags = qEnvironmentVariableIsSet(kFlagsVariable);
    const QByteArray previous = qgetenv(kFlagsVariable);
    QStringList flags;
    if (!previous.trimmed().isEmpty()) {
        flags << QString::fromLocal8Bit(previous.trimmed());
    }
    flags << QStringLiteral("--lang=%1").arg(language);
    for (const enginelog::Switch& item : enginelog::switches(engineLog)) {
        flags << QStringLiteral("--%1=%2").arg(item.name, item.value);
    }
    qputenv(kFlagsVariable, flags.join(QLatin1Char(' ')).toLocal8Bit());
    // A profile without a storage name is off the record.
    auto* profile = new QWebEngineProfile();
    if (hadFlags) {
        qputenv(kFlagsVariable, previous);
    } else {
        qunsetenv(kFlagsVariable);
    }
    return profile;
}

} // namespace

CEngineWebViewBackend::CEngineWebViewBackend(const webviewmodule::Host* host) : m_host(host) {}

// A profile still alive here outlived the application, whose end released
// it already (CWebViewLibrary): nothing is left to do.
CEngineWebViewBackend::~CEngineWebViewBackend() = default;

bool CEngineWebViewBackend::initialize(QString* error)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("web pages need a QApplication");
        return false;
    }
    if (!QOpenGLContext::globalShareContext()) {
        // libVestra.so could not make the context before it loaded this module.
        m_host->log(webviewmodule::LogLevel::Warning,
                    L"web view: the application shares no OpenGL contexts; pages may render without the GPU");
    }
    if (!m_profile) {
        const QString language = m_host->pageLanguage();
        m_engineLog = enginelog::requested();
        m_profile = makeProfile(language, m_engineLog);
        m_profile->setHttpAcceptLanguage(language);
        quint64 random[2];
        QRandomGenerator::system()->fillRange(random);
        m_readyMarker = QStringLiteral("torvane-document-ready-%1%2")
                            .arg(random[0], 16, 16, QLatin1Char('0'))
                            .arg(random[1], 16, 16, QLatin1Char('0'));
    }
    return true;
}

std::unique_ptr<QWebViewPeer> CEngineWebViewBackend::createPeer()
{
    if (!m_profile) {
        return nullptr;
    }
    return std::make_unique<QEngineWebViewPeer>(m_profile, m_readyMarker, m_host, m_engineLog);
}

void CEngineWebViewBackend::release()
{
    // Later: the pages of the profile wait for their deferred deletion, and
    // a profile must outlive its pages.
    if (m_profile) {
        m_profile->deleteLater();
    }
    m_profile = nullptr;
}
