#include "CEngineWebViewBackend.h"

#include "QEngineWebViewPeer.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QRandomGenerator>
#include <QWebEngineProfile>

CEngineWebViewBackend::CEngineWebViewBackend(webviewmodule::LogFunction log) : m_log(log) {}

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
        m_log(webviewmodule::LogLevel::Warning,
              L"web view: the application shares no OpenGL contexts; pages may render without the GPU");
    }
    if (!m_profile) {
        // A profile without a storage name is off the record.
        m_profile = new QWebEngineProfile();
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
    return std::make_unique<QEngineWebViewPeer>(m_profile, m_readyMarker, m_log);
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
