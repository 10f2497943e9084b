#include "QMainWidget.h"

#include "OsmerinResources.h"
#include "QInstallPage.h"
#include "QLeftTabButton.h"
#include "QPlayPage.h"
#include "QPreviewPage.h"
#include "QQuestionPage.h"
#include "TPushButton.h"
#include "ui_QMainWidget.h"

#include "QGlobalSettings.h"
#include "QUIScale.h"
#include "QUser.h"
#include "logger.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

QMainWidget::QMainWidget(QWidget* parent, std::unique_ptr<QInstallWorker> installWorker)
    : QWidget(parent), ui(std::make_unique<Ui::QMainWidgetClass>()), m_installWorker(std::move(installWorker))
{
    // Nothing on the first screen needs the account: its set-up (the shared
    // library's account state, the online report, the device login) waits
    // for the first turn of the event loop, after the window has been shown,
    // and ahead of the hidden pages.
    QTimer::singleShot(0, this, &QMainWidget::initAccount);
    osmerin::ensureResources();
    ui->setupUi(this);
    initGUI();
    initConnect();
}

QMainWidget::~QMainWidget()
{
    // The filter sits on the application object, which outlives the window.
    QCoreApplication::instance()->removeEventFilter(this);
}

void QMainWidget::initAccount()
{
    if (m_userHelp) {
        return;
    }
    m_userHelp = std::make_unique<QUserHelp>(this, nullptr);
    if (!QUser::Instance()->isLogin()) {
        // The reply completes the login inside the shared library.
        m_userHelp->loginByDevice();
    }
    QLOG_INFO(L"start-up: account set up");
}

void QMainWidget::initGUI()
{
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/main.css")));
    initReturnButton();
    setWindowTitle(QGlobalSettings::getAppName());

    addLeftTab(tr("Flash安装及修复"), QStringLiteral(":/image/label.image.3.png"),
               QStringLiteral(":/image/label.image.2.png"), ui->vLayoutFun);
    addLeftTab(tr("SWF文件播放"), QStringLiteral(":/image/label.image.5.png"),
               QStringLiteral(":/image/label.image.4.png"), ui->vLayoutFun);
    addLeftTab(tr("Flash网页预览"), QStringLiteral(":/image/label.image.7.png"),
               QStringLiteral(":/image/label.image.6.png"), ui->vLayoutFun);
    ui->labelText13->hide();
    m_tabButtons.first()->setChecked(true);

    initPages();
    QCoreApplication::instance()->installEventFilter(this);
}

void QMainWidget::initReturnButton()
{
    m_btnReturn = new TPushButton(this);
    m_btnReturn->setObjectName(QStringLiteral("btnReturn"));
    m_btnReturn->setFixedHeight(24);
    m_btnReturn->setText(tr("返回"));
    m_btnReturn->setIconSize(5, 8);
    m_btnReturn->setLayoutMargins(8, 0, 8, 0);
    m_btnReturn->setLayoutSpacing(4);
    ui->hLayoutReturn->addWidget(m_btnReturn);
    m_btnReturn->hide();
}

void QMainWidget::initPages()
{
    auto* install = new QInstallPage(this, std::move(m_installWorker));
    connect(install, &QInstallPage::show_return, this, &QMainWidget::showReturnButton);
    m_pages << install;
    // The pages hide themselves when they are built; only the current one
    // stands in the layout.
    ui->hLayoutPage->addWidget(install);
    install->show();
    // The pages behind the other tabs stay hidden until their tab is chosen,
    // so they are built in the first turn of the event loop, after the window
    // has been shown, and the window appears that much sooner.
    QTimer::singleShot(0, this, &QMainWidget::ensureHiddenPages);
}

void QMainWidget::ensureHiddenPages()
{
    if (m_pages.size() > 1) {
        return;
    }
    m_pages << new QPlayPage(this) << new QPreviewPage(this) << new QQuestionPage(this);
}

const QList<QWidget*>& QMainWidget::pages()
{
    ensureHiddenPages();
    return m_pages;
}

void QMainWidget::initConnect()
{
    connect(ui->btnMin, &QPushButton::clicked, this, &QMainWidget::onBtnMin);
    connect(ui->btnMax, &QPushButton::clicked, this, &QMainWidget::onBtnMax);
    connect(ui->btnClose, &QPushButton::clicked, this, &QMainWidget::onBtnClose);
    connect(m_btnReturn, &TButton::clicked, this, &QMainWidget::onBtnReturn);
}

void QMainWidget::addLeftTab(const QString& text, const QString& normalIcon, const QString& checkedIcon,
                             QLayout* layout)
{
    const QString qss =
        QUIScale::loadQss(QStringLiteral(":/css/left_tab.css")).arg(normalIcon).arg(checkedIcon);
    auto* button = new QLeftTabButton(this);
    button->setStyleSheet(qss);
    button->setFixedHeight(40);
    button->setIconSize(16, 16);
    button->setLayoutMargins(26, 0, 0, 0);
    button->setLayoutSpacing(12);
    button->setText(text);
    layout->addWidget(button);
    const int index = m_tabButtons.size();
    connect(button, &TButton::clicked, this, [this, index](bool) { onLeftTabClicked(index); });
    m_tabButtons.append(button);
}

void QMainWidget::onLeftTabClicked(int tab)
{
    if (tab == m_currentTab || tab < 0 || tab >= m_tabButtons.size()) {
        return;
    }
    ensureHiddenPages();
    m_tabButtons.at(m_currentTab)->setChecked(false);
    QWidget* oldPage = m_pages.at(m_currentTab);
    QWidget* newPage = m_pages.at(tab);
    // The layout hands back the item that held the old page (the page itself
    // stays ours in m_pages); left alone, every tab change would leak one.
    delete ui->hLayoutPage->replaceWidget(oldPage, newPage, Qt::FindChildrenRecursively);
    oldPage->hide();
    newPage->show();
    m_currentTab = tab;
    if (tab == 0) {
        auto* install = qobject_cast<QInstallPage*>(m_pages.first());
        m_btnReturn->setVisible(install && install->isReturnVisible());
    } else {
        m_btnReturn->hide();
    }
    m_tabButtons.at(tab)->setChecked(true);
}

void QMainWidget::showReturnButton(bool visible)
{
    if (m_currentTab == 0) {
        m_btnReturn->setVisible(visible);
    }
}

void QMainWidget::onBtnReturn()
{
    if (auto* install = qobject_cast<QInstallPage*>(m_pages.first())) {
        install->goBack();
    }
}

void QMainWidget::onBtnMin()
{
    QTimer::singleShot(kWindowStateDelayMs, this, [this] { showMinimized(); });
}

void QMainWidget::onBtnMax()
{
    if (ui->btnMax->isChecked()) {
        QTimer::singleShot(kWindowStateDelayMs, this, [this] { showMaximized(); });
    } else {
        QTimer::singleShot(kWindowStateDelayMs, this, [this] { showNormal(); });
    }
}

void QMainWidget::onBtnClose()
{
    close();
}

bool QMainWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (!event || !watched->isWidgetType()) {
        return QWidget::eventFilter(watched, event);
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Mouse tracking is off: no move has told where a press that
                // comes without a hover lands, and moves while the button is
                // held no longer change the region.
                updateResizeRegion(QCursor::pos());
                m_lastPos = QCursor::pos();
                m_pressed = true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_pressed = false;
            break;
        case QEvent::MouseMove:
            updateResizeRegion(QCursor::pos());
            moveOrResize();
            break;
        default:
            break;
        }
    } else if (widget->window() == this && childEdgeEvent(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool QMainWidget::childEdgeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // Hover over any child: the edge band shows its resize cursor before
        // the press. A drag that resizes is the window's alone, so its moves
        // go no further than here.
        if (!m_pressed) {
            // The event's own position: asking the display server where the
            // cursor is would cost a round trip on every move.
            updateResizeRegion(static_cast<QMouseEvent*>(event)->globalPos());
            return false;
        }
        if (m_region == RegionNone) {
            return false;
        }
        moveOrResize();
        return true;
    case QEvent::MouseButtonPress:
        // Children reach the window's edges (a tab, a title button): within
        // the band the press resizes instead of clicking them.
        if (m_pressed || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton ||
            regionAt(geometry(), QCursor::pos()) == RegionNone) {
            return false;
        }
        updateResizeRegion(QCursor::pos());
        m_lastPos = QCursor::pos();
        m_pressed = true;
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_pressed || m_region == RegionNone) {
            return false;
        }
        m_pressed = false;
        return true;
    default:
        return false;
    }
}

int QMainWidget::regionAt(const QRect& r, const QPoint& p)
{
    const bool left = p.x() <= r.left() + kEdgeMargin;
    const bool right = p.x() >= r.right() - kEdgeMargin;
    const bool top = p.y() <= r.top() + kEdgeMargin;
    const bool bottom = p.y() >= r.bottom() - kEdgeMargin;
    if (left && top) {
        return RegionTopLeft;
    }
    if (right && top) {
        return RegionTopRight;
    }
    if (left && bottom) {
        return RegionBottomLeft;
    }
    if (right && bottom) {
        return RegionBottomRight;
    }
    if (left) {
        return RegionLeft;
    }
    if (right) {
        return RegionRight;
    }
    if (top) {
        return RegionTop;
    }
    if (bottom) {
        return RegionBottom;
    }
    return RegionNone;
}

Qt::CursorShape QMainWidget::regionCursor(int region)
{
    switch (region) {
    case RegionTopLeft:
    case RegionBottomRight:
        return Qt::SizeFDiagCursor;
    case RegionTopRight:
    case RegionBottomLeft:
        return Qt::SizeBDiagCursor;
    case RegionLeft:
    case RegionRight:
        return Qt::SizeHorCursor;
    case RegionTop:
    case RegionBottom:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QMainWidget::DragStep QMainWidget::dragStep(int region, const QPoint& pos, const QSize& size,
                                            const QSize& minimum, const QPoint& delta)
{
    DragStep step;
    QPoint np = pos + delta;
    int w = size.width();
    int h = size.height();
    const int minW = minimum.width();
    const int minH = minimum.height();
    switch (region) {
    case RegionNone:
        step.pos = np;
        break;
    case RegionLeft:
        np.setY(pos.y());
        w -= delta.x();
        if (minW < w) {
            step.size = QSize(w, h);
            step.pos = np;
        }
        break;
    case RegionRight:
        step.size = QSize(w + delta.x(), h);
        break;
    case RegionTop:
        np.setX(pos.x());
        h -= delta.y();
        if (minH < h) {
            step.size = QSize(w, h);
            step.pos = np;
        }
        break;
    case RegionTopLeft:
        w -= delta.x();
        h -= delta.y();
        if (minW < w && minH < h) {
            step.size = QSize(w, h);
            step.pos = np;
        }
        break;
    case RegionTopRight:
        w += delta.x();
        h -= delta.y();
        if (minW < w && minH < h) {
            step.size = QSize(w, h);
            np.setX(pos.x());
            step.pos = np;
        }
        break;
    case RegionBottom:
        step.size = QSize(w, h + delta.y());
        break;
    case RegionBottomLeft:
        w -= delta.x();
        h += delta.y();
        if (minW < w && minH < h) {
            step.size = QSize(w, h);
            np.setY(pos.y());
            step.pos = np;
        }
        break;
    case RegionBottomRight:
        step.size = QSize(w + delta.x(), h + delta.y());
        break;
    default:
        break;
    }
    return step;
}

void QMainWidget::updateResizeRegion(const QPoint& cursor)
{
    if (m_pressed) {
        return;
    }
    const int region = regionAt(geometry(), cursor);
    // Hovers come for every move over the window; the cursor changes only
    // at the band's border.
    if (region != m_region || !testAttribute(Qt::WA_SetCursor)) {
        setCursor(regionCursor(region));
    }
    m_region = region;
}

void QMainWidget::moveOrResize()
{
    if (!m_pressed) {
        return;
    }
    const QPoint cursor = QCursor::pos();
    const QPoint delta = cursor - m_lastPos;
    m_lastPos = cursor;
    const DragStep step = dragStep(m_region, pos(), size(), minimumSize(), delta);
    if (step.size) {
        resize(*step.size);
    }
    if (step.pos) {
        move(*step.pos);
    }
}
