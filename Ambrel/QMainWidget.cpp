#include "QMainWidget.h"
#include "ui_QMainWidget.h"

#include "CMainResources.h"
#include "QBrowserApp.h"
#include "QCollectWidget.h"
#include "QGlobal.h"
#include "QHistoryDatabase.h"
#include "QKernelManager.h"
#include "QLinkMessage.h"
#include "QWebPage.h"
#include "QWebTab.h"

#include "QUIScale.h"
#include "WebAddress.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <atomic>

namespace {

// The title row's width that the tabs cannot use: the new-tab button, the
// window buttons and the margins around them.
constexpr int kTitleReserve = 170;
constexpr int kTabWidth = 220;
// Below this the oldest tabs give way.
constexpr int kMinTabWidth = 96;
// The border, in pixels from the window's edge, that resizes the window.
constexpr int kEdgeBorder = 3;

std::atomic<int> g_windowStateDelayMs{50};

} // namespace

QMainWidget::QMainWidget(QWidget* parent, const QStringList& arguments)
    : QWidget(parent), m_ui(new Ui::QMainWidgetClass)
{
    CMainResources::ensureLoaded();
    m_ui->setupUi(this);
    // The profile folder exists before the engine starts, so that it is
    // removed only after the engine has shut down.
    QBrowserApp::removeStaleProfileFolders(QGlobal::dataPath());
    QBrowserApp::createProfileFolder(QGlobal::dataPath());
    initGUI(arguments);
    connectSlots();
}

QMainWidget::~QMainWidget() = default;

void QMainWidget::initGUI(const QStringList& arguments)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/main.css")));
    // The tabs' fixed widths would otherwise become the window's minimum
    // width: a window widened (or maximised) with several tabs could then
    // never be narrowed or restored again, since relayoutTabs() shrinks the
    // tabs only once the window has become narrower. So the strip has a
    // minimum of its own, and the spacer beside it asks for no width, so
    // that the strip still gets the room its tabs ask for; every resize fits
    // the tabs anew.
    m_ui->frameTab->setMinimumWidth(1);
    m_ui->horizontalSpacer->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    initCef(arguments);
    // The menu button has no function.
    m_ui->btnMenu->hide();
    // Every object's events pass here: moving and resizing need the mouse
    // wherever it is, and the address field's Enter key.
    qApp->installEventFilter(this);
}

void QMainWidget::initCef(const QStringList& arguments)
{
    setWindowTitle(tr("Ambrel"));
    m_app = std::make_shared<QBrowserApp>();
    m_app->start(QGlobal::appPath(), QBrowserApp::profileFolder());
    const auto first = QLinkMessage::firstTab(arguments, QBrowserApp::startPage());
    if (first) {
        addPage(*first);
    }
}

void QMainWidget::connectSlots()
{
    connect(m_ui->btnMin, &QPushButton::clicked, this, &QMainWidget::onBtnMin);
    connect(m_ui->btnMax, &QPushButton::clicked, this, &QMainWidget::onBtnMax);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QMainWidget::onBtnClose);
    connect(m_ui->btnBackward, &QPushButton::clicked, this, &QMainWidget::onBtnBackward);
    connect(m_ui->btnForward, &QPushButton::clicked, this, &QMainWidget::onBtnForward);
    connect(m_ui->btnRefresh, &QPushButton::clicked, this, &QMainWidget::onBtnRefresh);
    connect(m_ui->btnHistory, &QPushButton::clicked, this, &QMainWidget::onBtnHistory);
    connect(m_ui->btnAppend, &QPushButton::clicked, this, &QMainWidget::onBtnAppend);
    connect(m_ui->btnMenu, &QPushButton::clicked, this, &QMainWidget::onBtnMenu);
    connect(m_ui->btnCollect, &QPushButton::clicked, this, &QMainWidget::onBtnCollect);
    connect(QKernelManager::instance().get(), &QKernelManager::recv_message, this,
            &QMainWidget::onRecvMessage);
}

void QMainWidget::addPage(const QString& url)
{
    QWebPage* page = m_app->createPage(url);
    connect(page, &QWebPage::page_close, this, &QMainWidget::onPageClose);
    connect(page, &QWebPage::page_checked, this, &QMainWidget::onPageChecked);
    connect(page, &QWebPage::url_changed, this, &QMainWidget::onUrlChanged);
    connect(page, &QWebPage::url_popup, this, &QMainWidget::onUrlPopup);
    m_pages.append(page);
    relayoutTabs();
    // Until the page reports its first address, the field shows what it
    // opens rather than the previous tab's address.
    showCurrent(page);
}

QVector<int> QMainWidget::tabWidths(int windowWidth, int count)
{
    QVector<int> widths;
    if (count <= 0) {
        return widths;
    }
    widths.fill(0, count);
    const int available = qMax(0, windowWidth - kTitleReserve);
    int width = available / count;
    if (width >= kTabWidth) {
        widths.fill(kTabWidth);
        return widths;
    }
    int shown = count;
    int rest = available % count;
    if (width < kMinTabWidth) {
        shown = available / kMinTabWidth;
        if (shown == 0) {
            // Not even one tab fits: the newest one keeps the least width,
            // cut off at the strip's end if need be.
            shown = 1;
            width = kMinTabWidth;
            rest = 0;
        } else {
            width = available / shown;
            rest = available % shown;
        }
    }
    const int hidden = count - shown;
    for (int i = hidden; i < count; ++i) {
        widths[i] = (i - hidden) < rest ? width + 1 : width;
    }
    return widths;
}

void QMainWidget::relayoutTabs()
{
    QHBoxLayout* layout = m_ui->hLayoutTabs;
    const QVector<int> widths = tabWidths(width(), m_pages.size());
    // The tabs that keep a width, in page order; the layout holds exactly
    // these.
    QVector<QWebTab*> shown;
    QVector<int> shownWidths;
    shown.reserve(m_pages.size());
    shownWidths.reserve(m_pages.size());
    bool changed = false;
    for (int i = 0; i < m_pages.size(); ++i) {
        QWebTab* tab = m_pages.at(i)->tab();
        if (!tab) {
            continue;
        }
        if (widths.at(i) == 0) {
            // A tab that never was in the strip would otherwise be a window
            // of its own.
            if (tab->parentWidget() != m_ui->frameTab) {
                tab->setParent(m_ui->frameTab);
            }
            if (layout->indexOf(tab) >= 0) {
                layout->removeWidget(tab);
                changed = true;
            }
            tab->hide();
            continue;
        }
        shown.append(tab);
        shownWidths.append(widths.at(i));
    }
    // Opening a tab appends one button and closing one takes one out, so the
    // buttons before that place keep their layout items: taking every button
    // out and putting it back made each new tab cost a little more than the
    // one before, for the layout and for the queued show of every button.
    int kept = 0;
    while (kept < shown.size() && kept < layout->count() &&
           layout->itemAt(kept)->widget() == shown.at(kept)) {
        ++kept;
    }
    for (int i = layout->count() - 1; i >= kept; --i) {
        delete layout->takeAt(i);
        changed = true;
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWebTab* tab = shown.at(i);
        const int width = shownWidths.at(i);
        if (tab->minimumWidth() != width || tab->maximumWidth() != width) {
            tab->setFixedWidth(width);
            changed = true;
        }
        if (i >= kept) {
            layout->addWidget(tab);
            changed = true;
        }
        tab->show();
    }
    if (changed) {
        layout->update();
    }
}

int QMainWidget::edgeCode(const QPoint& p, const QRect& r)
{
    const bool left = p.x() <= r.left() + kEdgeBorder;
    const bool right = p.x() >= r.right() - kEdgeBorder;
    const bool top = p.y() <= r.top() + kEdgeBorder;
    const bool bottom = p.y() >= r.bottom() - kEdgeBorder;
    if (left && top) {
        return EdgeTopLeft;
    }
    if (right && top) {
        return EdgeTopRight;
    }
    if (left && bottom) {
        return EdgeBottomLeft;
    }
    if (right && bottom) {
        return EdgeBottomRight;
    }
    if (left) {
        return EdgeLeft;
    }
    if (right) {
        return EdgeRight;
    }
    if (top) {
        return EdgeTop;
    }
    if (bottom) {
        return EdgeBottom;
    }
    return EdgeNone;
}

Qt::CursorShape QMainWidget::edgeCursor(int edge)
{
    switch (edge) {
    case EdgeTopLeft:
    case EdgeBottomRight:
        return Qt::SizeFDiagCursor;
    case EdgeTopRight:
    case EdgeBottomLeft:
        return Qt::SizeBDiagCursor;
    case EdgeLeft:
    case EdgeRight:
        return Qt::SizeHorCursor;
    case EdgeTop:
    case EdgeBottom:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QRect QMainWidget::dragGeometry(int edge, const QRect& r, const QPoint& d, const QSize& minimum)
{
    QPoint target = r.topLeft() + d;
    int w = r.width();
    int h = r.height();
    switch (edge) {
    case EdgeNone:
        return QRect(target, r.size());
    case EdgeLeft:
        target.setY(r.y());
        w -= d.x();
        return minimum.width() < w ? QRect(target, QSize(w, h)) : r;
    case EdgeRight:
        return QRect(r.topLeft(), QSize(w + d.x(), h));
    case EdgeTop:
        target.setX(r.x());
        h -= d.y();
        return minimum.height() < h ? QRect(target, QSize(w, h)) : r;
    case EdgeTopLeft:
        w -= d.x();
        h -= d.y();
        return minimum.width() < w && minimum.height() < h ? QRect(target, QSize(w, h)) : r;
    case EdgeTopRight:
        w += d.x();
        h -= d.y();
        target.setX(r.x());
        return minimum.width() < w && minimum.height() < h ? QRect(target, QSize(w, h)) : r;
    case EdgeBottom:
        return QRect(r.topLeft(), QSize(w, h + d.y()));
    case EdgeBottomLeft:
        w -= d.x();
        h += d.y();
        target.setY(r.y());
        return minimum.width() < w && minimum.height() < h ? QRect(target, QSize(w, h)) : r;
    case EdgeBottomRight:
        return QRect(r.topLeft(), QSize(w + d.x(), h + d.y()));
    default:
        return r;
    }
}

QCollectWidget* QMainWidget::collectWidget() const
{
    return m_collectWidget;
}

void QMainWidget::setWindowStateDelay(int milliseconds)
{
    g_windowStateDelayMs = milliseconds;
}

bool QMainWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->editUrl) {
        handleAddressKey(event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragPosition = mouse->globalPos();
            m_pressed = true;
            m_pressOnTitle = childAt(mapFromGlobal(m_dragPosition)) == m_ui->frameTitle;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed) {
            m_edgeCode = edgeCode(mouse->globalPos(), geometry());
            const Qt::CursorShape shape = edgeCursor(m_edgeCode);
            if (cursor().shape() != shape) {
                setCursor(shape);
            }
        } else {
            moveOrResize(watched, mouse->globalPos());
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void QMainWidget::moveOrResize(QObject* watched, const QPoint& cursor)
{
    if (!geometry().contains(m_dragPosition)) {
        m_pressed = false;
        return;
    }
    if (m_edgeCode == EdgeNone && (watched != m_ui->frameTitle || !m_pressOnTitle)) {
        // A press on a button, a tab or in the address field keeps its own
        // meaning; only the empty part of the title row drags the window.
        // The moves of such a press reach the title row too once the button
        // ignores them, so the event's object alone does not tell.
        const QRect title(m_ui->frameTitle->mapToGlobal(QPoint(0, 0)), m_ui->frameTitle->size());
        m_pressed = title.contains(m_dragPosition);
        return;
    }
    const QPoint d = cursor - m_dragPosition;
    m_dragPosition = cursor;
    const QRect next = dragGeometry(m_edgeCode, geometry(), d, minimumSize());
    if (next.size() != size()) {
        resize(next.size());
    }
    if (next.topLeft() != geometry().topLeft()) {
        move(next.topLeft());
    }
}

void QMainWidget::handleAddressKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_currentPage) {
        return;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return;
    }
    // Words go to the same search engine as the repair tool's search box.
    m_currentPage->load(webaddr::navigationTarget(m_ui->editUrl->text().trimmed(), webaddr::searchHost()));
    if (QWebTab* tab = m_currentPage->tab()) {
        tab->setFocus();
    }
}

void QMainWidget::onBtnMin()
{
    QTimer::singleShot(g_windowStateDelayMs.load(), this, &QWidget::showMinimized);
}

void QMainWidget::onBtnMax()
{
    const bool maximise = m_ui->btnMax->isChecked();
    QTimer::singleShot(g_windowStateDelayMs.load(), this, [this, maximise] {
        if (maximise) {
            showMaximized();
        } else {
            showNormal();
        }
    });
}

void QMainWidget::onBtnClose()
{
    close();
}

void QMainWidget::onBtnBackward()
{
    if (m_currentPage) {
        m_currentPage->goBack();
    }
}

void QMainWidget::onBtnForward()
{
    if (m_currentPage) {
        m_currentPage->goForward();
    }
}

void QMainWidget::onBtnRefresh()
{
    if (m_currentPage) {
        m_currentPage->reload();
    }
}

void QMainWidget::onBtnHistory()
{
    // One popup serves every click; it shows the newest favourites again
    // each time it opens.
    if (!m_collectWidget) {
        m_collectWidget = new QCollectWidget(this);
        connect(m_collectWidget, &QCollectWidget::clicked, this, &QMainWidget::onUrlPopup);
    } else {
        m_collectWidget->reload();
    }
    const QPoint corner(width() - m_collectWidget->width(), m_ui->frameHeader->height());
    m_collectWidget->showAt(mapToGlobal(corner));
}

void QMainWidget::onBtnMenu()
{
    // The menu button stays hidden: the window has no menu to show.
}

void QMainWidget::onBtnAppend()
{
    addPage(QBrowserApp::startPage());
}

void QMainWidget::onRecvMessage(QString message)
{
    const QLinkMessage parsed = QLinkMessage::parse(message);
    if (parsed.action == QLinkMessage::Action::Ignore) {
        return;
    }
    if (parsed.action == QLinkMessage::Action::Open) {
        addPage(parsed.url);
    }
    bringToFront();
}

void QMainWidget::onBtnCollect()
{
    if (!m_currentPage) {
        return;
    }
    const QString url = m_currentPage->url();
    if (!m_ui->btnCollect->isChecked()) {
        QHistoryDatabase::instance()->removeCollect(url);
        return;
    }
    QWebTab* tab = m_currentPage->tab();
    QByteArray icon;
    QString title;
    if (tab) {
        QBuffer buffer(&icon);
        buffer.open(QIODevice::WriteOnly);
        tab->icon().save(&buffer, "PNG");
        title = tab->title();
    }
    QHistoryDatabase::instance()->addCollect(url, title, icon);
}

void QMainWidget::onPageClose(QWebPage* page)
{
    if (!m_pages.contains(page)) {
        return;
    }
    m_pages.removeAll(page);
    if (QWebTab* tab = page->tab()) {
        m_ui->hLayoutTabs->removeWidget(tab);
        tab->hide();
    }
    if (page == m_currentPage) {
        m_ui->hLayoutPage->removeWidget(page);
        page->hide();
        m_currentPage = nullptr;
        if (m_pages.isEmpty()) {
            addPage(QBrowserApp::startPage());
        } else {
            relayoutTabs();
            // The most recently opened tab takes over, not the neighbour.
            QWebPage* next = m_pages.last();
            showCurrent(next);
        }
    } else {
        // A tab that gave way for lack of room may fit again.
        relayoutTabs();
    }
    page->deleteLater();
}

void QMainWidget::onPageChecked(QWebPage* page)
{
    if (!page || page == m_currentPage || !m_pages.contains(page)) {
        return;
    }
    showCurrent(page);
}

void QMainWidget::showCurrent(QWebPage* page)
{
    if (m_currentPage) {
        // The layout hands back the item that held the page it let go.
        delete m_ui->hLayoutPage->replaceWidget(m_currentPage, page);
        m_currentPage->hide();
        if (QWebTab* tab = m_currentPage->tab()) {
            tab->setChecked(false);
        }
    } else {
        m_ui->hLayoutPage->addWidget(page);
    }
    m_currentPage = page;
    page->show();
    if (QWebTab* tab = page->tab()) {
        tab->setChecked(true);
    }
    refreshFromCurrent();
}

void QMainWidget::onUrlChanged(QString url)
{
    m_ui->editUrl->setText(url);
    m_ui->editUrl->setCursorPosition(0);
    refreshButtons();
}

void QMainWidget::onUrlPopup(QString url)
{
    addPage(url);
}

void QMainWidget::refreshFromCurrent()
{
    if (!m_currentPage) {
        return;
    }
    m_ui->editUrl->setText(m_currentPage->url());
    m_ui->editUrl->setCursorPosition(0);
    refreshButtons();
}

void QMainWidget::refreshButtons()
{
    if (!m_currentPage) {
        return;
    }
    m_ui->btnBackward->setEnabled(m_currentPage->canGoBack());
    m_ui->btnForward->setEnabled(m_currentPage->canGoForward());
    m_ui->btnCollect->setChecked(QHistoryDatabase::instance()->isCollected(m_currentPage->url()));
}

void QMainWidget::bringToFront()
{
    // A minimised window comes back in the state it had before (normal or
    // maximised); raising alone would leave it on the task bar.
    if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    raise();
    activateWindow();
}

void QMainWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        if (m_currentPage) {
            m_currentPage->reload();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void QMainWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_closing) {
        relayoutTabs();
    }
}

void QMainWidget::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    QWidget::closeEvent(event);
}
