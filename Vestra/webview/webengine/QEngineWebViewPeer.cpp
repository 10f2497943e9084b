#include "QEngineWebViewPeer.h"

#include "CCertificateTrust.h"

#include <QColor>
#include <QUrl>
#include <QVariant>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// The script that runs `body` as a function body and gives the string form of
// its return value, or null.
QString wrapScript(const QString& body)
{
    // The body ends on a line of its own, so that a closing comment in it
    // cannot swallow the rest.
    return QStringLiteral("(function() {\n"
                          "  try {\n"
                          "    var value = (function() {\n") +
           body +
           QStringLiteral("\n    })();\n"
                          "    return value === null || value === undefined ? null : String(value);\n"
                          "  } catch (e) {\n"
                          "    return null;\n"
                          "  }\n"
                          "})()");
}

} // namespace

// The engine tells of a finished load but not of a document that is merely
// ready. A script in a world of its own, which the page's scripts cannot
// reach, runs at that point in every main-frame document and writes the
// marker to the console, where the page picks it up.
class QEngineWebViewPeer::Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile* profile, const QString& readyMarker, const webviewmodule::Host* host,
         bool engineLog, QEngineWebViewPeer* owner)
        : QWebEnginePage(profile, owner), m_readyMarker(readyMarker), m_host(host), m_engineLog(engineLog),
          m_owner(owner)
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("torvane-document-ready"));
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QStringLiteral("console.info('%1');").arg(readyMarker));
        scripts().insert(script);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override
    {
        if (message == m_readyMarker) {
            emit m_owner->documentReady();
            return;
        }
        if (m_engineLog) {
            QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
        }
    }

    // The engine trusts the system's CAs; the account client trusts the CA
    // file of the service settings as well, and the login pages come from
    // the same service. So a server that the engine does not know is
    // accepted when, and only when, its chain leads to that CA file and
    // names the host. Every other error stays refused.
    bool certificateError(const QWebEngineCertificateError& error) override
    {
        const QString host = error.url().host();
        QString reason = error.errorDescription();
        bool accepted = false;
        if (error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            error.isOverridable()) {
            QList<QByteArray> chain;
            for (const QSslCertificate& certificate : error.certificateChain()) {
                chain << certificate.toDer();
            }
            accepted = certtrust::chainLeadsToCaFile(chain, host, m_host->trustedCaFile(), &reason);
        }
        if (!accepted) {
            // The host only: the rest of the address may carry a ticket.
            const QString message =
                QStringLiteral("web view: refused the certificate of %1: %2").arg(host, reason);
            m_host->log(webviewmodule::LogLevel::Warning, message.toStdWString().c_str());
        }
        return accepted;
    }

private:
    const QString m_readyMarker;
    const webviewmodule::Host* const m_host;
    const bool m_engineLog;
    QEngineWebViewPeer* const m_owner;
};

QEngineWebViewPeer::QEngineWebViewPeer(QWebEngineProfile* profile, const QString& readyMarker,
                                       const webviewmodule::Host* host, bool engineLog)
    : m_page(new Page(profile, readyMarker, host, engineLog, this))
{
    connect(m_page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { emit urlChanged(url.toString(QUrl::FullyEncoded)); });
    connect(m_page, &QWebEnginePage::titleChanged, this, &QWebViewPeer::titleChanged);
    connect(m_page, &QWebEnginePage::loadFinished, this,
            [this](bool ok) { emit loadFinished(m_page->url().toString(QUrl::FullyEncoded), ok); });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [host](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                const QString message =
                    QStringLiteral("web view: the page's render process ended (status %1, exit code %2)")
                        .arg(int(status))
                        .arg(exitCode);
                host->log(webviewmodule::LogLevel::Error, message.toStdWString().c_str());
            });
}

QEngineWebViewPeer::~QEngineWebViewPeer()
{
    // Script answers that are still out arrive, empty, while the page goes.
    m_closing = true;
    delete m_view;
    delete m_page;
}

QWidget* QEngineWebViewPeer::attachTo(QWidget* parent)
{
    if (!m_view) {
        m_view = new QWebEngineView(parent);
        m_view->setPage(m_page);
    } else if (m_view->parentWidget() != parent) {
        m_view->setParent(parent);
    }
    return m_view;
}

void QEngineWebViewPeer::load(const QUrl& url)
{
    m_page->load(url);
}

void QEngineWebViewPeer::setTransparent(bool transparent)
{
    m_page->setBackgroundColor(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
}

void QEngineWebViewPeer::runScript(const QString& body, ScriptDone done)
{
    QPointer<QEngineWebViewPeer> self(this);
    m_page->runJavaScript(wrapScript(body), QWebEngineScript::MainWorld,
                          [self, done = std::move(done)](const QVariant& value) {
                              if (!self || self->m_closing) {
                                  return;
                              }
                              if (value.type() == QVariant::String) {
                                  done(value.toString());
                              } else {
                                  done(std::nullopt);
                              }
                          });
}
