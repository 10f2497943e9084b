#include "QWebPage.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEngineView>

QWebPage::QWebPage(const QString& url, QWidget* parent)
    : QWidget(parent), m_view(new QWebEngineView(this)), m_url(url)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    connect(m_view, &QWebEngineView::urlChanged, this,
            [this](const QUrl& address) { m_url = address.toString(); });
    m_view->load(QUrl(url));
}

QWebPage::~QWebPage() = default;

void QWebPage::reload()
{
    m_view->reload();
}

void QWebPage::goBack()
{
    m_view->back();
}

void QWebPage::goForward()
{
    m_view->forward();
}

bool QWebPage::canGoBack() const
{
    return m_view->history()->canGoBack();
}

bool QWebPage::canGoForward() const
{
    return m_view->history()->canGoForward();
}

void QWebPage::load(const QString& url)
{
    m_view->load(QUrl(url));
}
