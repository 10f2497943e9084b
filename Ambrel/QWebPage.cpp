#include "QWebPage.h"

#include "QBrowserHandler.h"
#include "QRequestContextHandler.h"
#include "QWebTab.h"

#include "WebAddress.h"

#include <QResizeEvent>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Addresses reach a page as people type them (the address field, a site
// tile, a link message): "example.com", "localhost:8765", a file's path. The
// engine loads only complete URLs and would show a blank page for these.
// What cannot be fixed up stays as it came, so the address field shows it.
QString fixedUp(const QString& address)
{
    const QUrl url = webaddr::fixUp(address);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : address;
}

} // namespace

QWebPage::QWebPage(const QString& url, QWidget* parent) : QWidget(parent), m_url(fixedUp(url))
{
    createRequestContext();
    m_handler = std::make_unique<QBrowserHandler>(m_requestContext.get());
    createBrowser();
    m_tab = new QWebTab;
    connect(m_tab, &QWebTab::tab_clicked, this, [this] { emit page_checked(this); });
    connect(m_tab, &QWebTab::tab_close, this, [this] { emit page_close(this); });
}

QWebPage::~QWebPage()
{
    if (m_tab) {
        m_tab->deleteLater();
    }
    m_handler->setEventCallback({});
    // The view first, so that it never shows a deleted page; the page before
    // its profile.
    delete m_view;
    m_handler.reset();
    m_requestContext.reset();
}

void QWebPage::createRequestContext()
{
    m_requestContext = QRequestContextHandler::createContext();
}

void QWebPage::createBrowser()
{
    // Records are applied from the event loop, one by one in the order they
    // were made, never from inside the engine's own call: a popup, for one,
    // makes the main window open a tab, which must not happen while the
    // engine is still creating the popup. A record that is still queued when
    // the page goes is dropped with the page.
    m_handler->setEventCallback([this](const std::shared_ptr<HEvent>& event) {
        QMetaObject::invokeMethod(
            this, [this, event] { onEvent(event); }, Qt::QueuedConnection);
    });
    m_view = new QWebEngineView(this);
    m_handler->attachBrowser(m_view);
    m_handler->resizeBrowser(width(), height());
    m_handler->load(QUrl(m_url));
}

void QWebPage::reload()
{
    m_handler->triggerAction(QWebEnginePage::Reload);
}

void QWebPage::goBack()
{
    m_handler->triggerAction(QWebEnginePage::Back);
}

void QWebPage::goForward()
{
    m_handler->triggerAction(QWebEnginePage::Forward);
}

bool QWebPage::canGoBack() const
{
    return m_handler->history()->canGoBack();
}

bool QWebPage::canGoForward() const
{
    return m_handler->history()->canGoForward();
}

void QWebPage::load(const QString& url)
{
    m_handler->load(QUrl(fixedUp(url)));
}

QWebTab* QWebPage::tab() const
{
    return m_tab;
}

void QWebPage::onEvent(const std::shared_ptr<HEvent>& event)
{
    if (!event) {
        return;
    }
    switch (event->type) {
    case HEvent::AddressChange:
        m_url = event->value.toString();
        // The main window shows the address of the current tab only; it reads
        // the address of another tab when that tab is clicked.
        if (m_tab && m_tab->isChecked()) {
            emit url_changed(m_url);
        }
        break;
    case HEvent::TitleChange:
        if (m_tab) {
            m_tab->setTitle(event->value.toString());
        }
        break;
    case HEvent::Popup:
        emit url_popup(event->value.toString());
        break;
    case HEvent::FaviconUrlChange:
        if (m_tab) {
            m_tab->setIcons(event->value.toStringList());
        }
        break;
    case HEvent::LoadStart:
        m_loading = true;
        break;
    case HEvent::LoadEnd:
        m_loading = false;
        break;
    default:
        break;
    }
}

void QWebPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_handler->resizeBrowser(width(), height());
}
