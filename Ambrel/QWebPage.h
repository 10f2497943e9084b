#pragma once

#include <QString>
#include <QWidget>

class QWebEngineView;

// The content of one browser tab: a widget that shows one web page.
class QWebPage : public QWidget
{
    Q_OBJECT

public:
    explicit QWebPage(const QString& url, QWidget* parent = nullptr);
    ~QWebPage() override;

    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    // Loads the URL in the main frame.
    void load(const QString& url);

    // The start URL, then the last address of the main frame.
    QString url() const { return m_url; }

private:
    QWebEngineView* m_view;
    QString m_url;
};
