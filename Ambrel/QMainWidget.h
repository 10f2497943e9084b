#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QBrowserApp;
class QFrame;
class QHBoxLayout;
class QWebPage;

// The browser's only window: one tab per page, the current page shown in the
// content area, and the pages the repair tool asks for over the link.
class QMainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QMainWidget(QWidget* parent = nullptr);
    ~QMainWidget() override;

    // Opens a new tab with the URL and makes it the current one.
    void addPage(const QString& url);

public slots:
    void onRecvMessage(QString message);

private:
    void setupForm();
    void initGUI();
    void initCef();
    void bringToFront();

    QFrame* m_frameContent = nullptr;
    QHBoxLayout* m_hLayoutPage = nullptr;
    QWebPage* m_currentPage = nullptr;
    QList<QWebPage*> m_pages;
    std::shared_ptr<QBrowserApp> m_app;
};
