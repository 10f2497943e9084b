#pragma once

#include "QInstallWorker.h"

#include "QUserHelp.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>

class QLayout;
class QLeftTabButton;
class TPushButton;

namespace Ui {
class QMainWidgetClass;
}

// The repair tool's frameless main window: a dark left column with the three
// tabs and the page area on the right, under a title strip with the return,
// minimise, maximise/restore and close buttons. The window drags itself by
// the cursor and resizes itself at its edges.
class QMainWidget : public QWidget
{
    Q_OBJECT

public:
    // Where the cursor stands for a drag that starts there: 0 moves the
    // window, the others resize it at that edge or corner.
    enum Region {
        RegionNone = 0,
        RegionLeft = 10,
        RegionRight = 11,
        RegionTop = 12,
        RegionTopLeft = 13,
        RegionTopRight = 14,
        RegionBottom = 15,
        RegionBottomLeft = 16,
        RegionBottomRight = 17,
    };
    // How far inside an edge, in pixels, a drag still resizes.
    static constexpr int kEdgeMargin = 3;
    // Minimise, maximise and restore wait this long after the click.
    static constexpr int kWindowStateDelayMs = 50;

    // What one cursor step of a drag does to the window: resized first, then
    // moved; an empty member is left alone.
    struct DragStep
    {
        std::optional<QSize> size;
        std::optional<QPoint> pos;
    };

    // Without a worker the install page runs the check-and-repair thread;
    // tests hand in one of their own.
    explicit QMainWidget(QWidget* parent = nullptr, std::unique_ptr<QInstallWorker> installWorker = {});
    ~QMainWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The region of a cursor position over a window geometry (edges
    // inclusive, corners first).
    static int regionAt(const QRect& geometry, const QPoint& cursor);
    static Qt::CursorShape regionCursor(int region);
    // The step for a cursor movement `delta` while dragging in `region`, for a
    // window at `pos` of `size` whose minimum size is `minimum`. Right, bottom
    // and their corner leave the minimum to QWidget::resize.
    static DragStep dragStep(int region, const QPoint& pos, const QSize& size, const QSize& minimum,
                             const QPoint& delta);

    int currentTab() const { return m_currentTab; }
    const QList<QLeftTabButton*>& tabButtons() const { return m_tabButtons; }
    // The install, play, preview and help pages, in that order; built now if
    // the event loop has not built the hidden ones yet.
    const QList<QWidget*>& pages();
    TPushButton* returnButton() const { return m_btnReturn; }
    int region() const { return m_region; }

public slots:
    void onBtnMin();
    void onBtnMax();
    void onBtnClose();
    void onLeftTabClicked(int tab);
    void onBtnReturn();
    void showReturnButton(bool visible);

private:
    void initAccount();
    void initGUI();
    void initReturnButton();
    void initPages();
    void ensureHiddenPages();
    void initConnect();
    void addLeftTab(const QString& text, const QString& normalIcon, const QString& checkedIcon,
                    QLayout* layout);
    // A mouse event on a child of the window: hovers and drags in the edge
    // band. True when the drag took the event.
    bool childEdgeEvent(QEvent* event);
    void updateResizeRegion(const QPoint& cursor);
    void moveOrResize();

    std::unique_ptr<Ui::QMainWidgetClass> ui;
    TPushButton* m_btnReturn = nullptr;
    QList<QLeftTabButton*> m_tabButtons;
    int m_currentTab = 0;
    QPoint m_lastPos;
    bool m_pressed = false;
    int m_region = RegionNone;
    QList<QWidget*> m_pages;
    // Handed to the install page when the pages are built.
    std::unique_ptr<QInstallWorker> m_installWorker;
    // The account companion: made once the window is up, gone before the
    // pages.
    std::unique_ptr<QUserHelp> m_userHelp;
};
