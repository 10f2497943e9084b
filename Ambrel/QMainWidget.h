#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

namespace Ui {
class QMainWidgetClass;
}

class QBrowserApp;
class QCloseEvent;
class QCollectWidget;
class QKeyEvent;
class QResizeEvent;
class QWebPage;

// The browser's only window: frameless, with the tab strip and the window
// buttons in its title row, navigation, address field and favourites in its
// menu row, and the current page below. Every tab is one QWebPage with its
// QWebTab; exactly one page, the current one, is shown. The window opens what
// the repair tool sends over the link and moves and resizes itself with the
// mouse, since it has no system frame.
class QMainWidget : public QWidget
{
    Q_OBJECT

public:
    // Where the mouse is on the window's border (3 pixels wide), corners
    // first; 0 anywhere else.
    enum EdgeCode {
        EdgeNone = 0,
        EdgeLeft = 10,
        EdgeRight = 11,
        EdgeTop = 12,
        EdgeTopLeft = 13,
        EdgeTopRight = 14,
        EdgeBottom = 15,
        EdgeBottomLeft = 16,
        EdgeBottomRight = 17,
    };

    // `arguments` decide the first tab as the program's arguments do (the
    // program name first).
    explicit QMainWidget(QWidget* parent = nullptr,
                         const QStringList& arguments = QCoreApplication::arguments());
    ~QMainWidget() override;

    // Opens a new tab with the URL and makes it the current one.
    void addPage(const QString& url);
    // Fits the tab buttons into the window's width.
    void relayoutTabs();

    QWebPage* currentPage() const { return m_currentPage; }
    const QList<QWebPage*>& pages() const { return m_pages; }
    Ui::QMainWidgetClass* form() const { return m_ui.get(); }
    // The favourites popup, once the history button has made it.
    QCollectWidget* collectWidget() const;

    // Width of every tab button for `count` tabs in a window `windowWidth`
    // pixels wide, oldest first; 0 for a tab that gives way. The newest tab
    // always keeps a width.
    static QVector<int> tabWidths(int windowWidth, int count);
    // The edge code of global point `p` for a window with global geometry `r`.
    static int edgeCode(const QPoint& p, const QRect& r);
    static Qt::CursorShape edgeCursor(int edge);
    // Where a window with geometry `r` goes when the mouse moves by `d`
    // while dragging at `edge`. Shrinking at the left or top edge stops at
    // `minimum`; the right and bottom edges leave that to Qt.
    static QRect dragGeometry(int edge, const QRect& r, const QPoint& d, const QSize& minimum);

    // Delays of the minimise and maximise buttons.
    static void setWindowStateDelay(int milliseconds);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onBtnMin();
    void onBtnMax();
    void onBtnClose();
    void onBtnBackward();
    void onBtnForward();
    void onBtnRefresh();
    void onBtnHistory();
    void onBtnMenu();
    void onBtnAppend();
    void onRecvMessage(QString message);
    void onBtnCollect();
    void onPageClose(QWebPage* page);
    void onPageChecked(QWebPage* page);
    void onUrlChanged(QString url);
    void onUrlPopup(QString url);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void initGUI(const QStringList& arguments);
    void initCef(const QStringList& arguments);
    void connectSlots();
    void refreshFromCurrent();
    void refreshButtons();
    // Puts `page` in the content frame in place of the current one.
    void showCurrent(QWebPage* page);
    void bringToFront();
    void handleAddressKey(QEvent* event);
    void moveOrResize(QObject* watched, const QPoint& cursor);

    std::unique_ptr<Ui::QMainWidgetClass> m_ui;
    QWebPage* m_currentPage = nullptr;
    QList<QWebPage*> m_pages;
    std::shared_ptr<QBrowserApp> m_app;
    QPoint m_dragPosition;
    bool m_pressed = false;
    // The press landed on the empty part of the title row.
    bool m_pressOnTitle = false;
    int m_edgeCode = EdgeNone;
    bool m_closing = false;
    QPointer<QCollectWidget> m_collectWidget;
};
