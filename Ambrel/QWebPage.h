#pragma once

#include "HEvent.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QBrowserHandler;
class QResizeEvent;
class QWebEngineProfile;
class QWebEngineView;
class QWebTab;

// The content of one browser tab: a widget that shows one web page in a
// request context of its own, and the page's tab button. What happens in the
// page arrives as HEvent records and becomes changes of the tab and the
// signals below.
class QWebPage : public QWidget
{
    Q_OBJECT

public:
    // The start address is fixed up as load() does it.
    explicit QWebPage(const QString& url, QWidget* parent = nullptr);
    ~QWebPage() override;

    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // Loads the address in the main frame, fixed up as typed addresses are
    // ("example.com" is http://example.com/, a path a file: URL).
    void load(const QString& url);

    QWebTab* tab() const;
    // The start URL, then the last address of the main frame.
    QString url() const { return m_url; }
    bool isLoading() const { return m_loading; }
    // The page's content and its seams to the desktop.
    QBrowserHandler* handler() const { return m_handler.get(); }

    // Applies one event; types outside 1 to 6 change nothing.
    void onEvent(const std::shared_ptr<HEvent>& event);

signals:
    void page_close(QWebPage* page);
    void page_checked(QWebPage* page);
    // The main frame's address changed while the page's tab is checked.
    void url_changed(QString url);
    // The content asked for a new window with this URL.
    void url_popup(QString url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createRequestContext();
    void createBrowser();

    // Declared first, so that it goes last: a profile must outlive its pages.
    std::unique_ptr<QWebEngineProfile> m_requestContext;
    std::unique_ptr<QBrowserHandler> m_handler;
    QWebEngineView* m_view = nullptr;
    // The main window's tab strip adopts the tab, so it may go first.
    QPointer<QWebTab> m_tab;
    QString m_url;
    bool m_loading = false;
};
