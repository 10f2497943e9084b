/*
 * Shows favourites from QHistoryDatabase as a frameless tool window of QCollectItem rows, loaded
 * in pages of kPageSize. The first page loads on construction. Each time the vertical scroll bar
 * reaches its maximum, the next page is fetched at an offset equal to the number of rows already
 * in the layout. Item clicks are forwarded through clicked, and the widget's filter on its own
 * events hides it when it is deactivated.
 */
#include "QCollectWidget.h"
#include "ui_QCollectWidget.h"

#include "QCollectItem.h"
#include "QHistoryDatabase.h"

#include "QUIScale.h"

#include <QEvent>
#include <QScrollBar>
#include <QVariantMap>

#include <mutex>

// The resources of a static library are registered only on request, and
// Q_INIT_RESOURCE must stand at global scope.
static void initCollectResources()
{
    Q_INIT_RESOURCE(collect);
}

namespace {

constexpr int kPageSize = 20;

void ensureCollectResources()
{
    static std::once_flag once;
    std::call_once(once, initCollectResources);
}

} // namespace

QCollectWidget::QCollectWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui::QCollectWidget)
{
    m_ui->setupUi(this);
    ensureCollectResources();

    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    hide();
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/collect.css")));
    installEventFilter(this);
    // The offset is the number of items already in the layout.
    loadPage(m_ui->vLayoutItems->count());
    connect(m_ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &QCollectWidget::onSliderChanged);
}

QCollectWidget::~QCollectWidget() = default;

void QCollectWidget::showAt(const QPoint& position)
{
    move(position);
    show();
    activateWindow();
}

void QCollectWidget::reload()
{
    // Unblocked, so that the scroll area moves its rows along with the bar.
    // No page loads here: a bar that moves to 0 had a maximum above 0.
    m_ui->scrollArea->verticalScrollBar()->setValue(0);
    // takeAt(0) returns null once the layout is empty, which ends the loop. Each row widget and
    // its layout item are deleted.
    while (QLayoutItem* item = m_ui->vLayoutItems->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    loadPage(0);
}

bool QCollectWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        hide();
    }
    return QWidget::eventFilter(watched, event);
}

void QCollectWidget::onItemClicked(QString url)
{
    emit clicked(url);
}

void QCollectWidget::onSliderChanged(int p)
{
    // Example: with 20 rows shown, reaching the bottom loads rows at offsets 20 to 39. A page that
    // comes back empty adds nothing.
    if (p == m_ui->scrollArea->verticalScrollBar()->maximum()) {
        loadPage(m_ui->vLayoutItems->count());
    }
}

void QCollectWidget::loadPage(int offset)
{
    const QList<QVariantMap> rows = QHistoryDatabase::instance()->listCollect(offset, kPageSize);
    for (const QVariantMap& row : rows) {
        // Each item is created without a parent; adding it to the layout gives it the layout's
        // widget as parent.
        auto* item = new QCollectItem();
        connect(item, &QCollectItem::clicked, this, &QCollectWidget::onItemClicked);
        item->setTitle(row.value(QStringLiteral("title")).toString());
        item->setUrl(row.value(QStringLiteral("url")).toString());
        item->setIcon(row.value(QStringLiteral("icon")).toByteArray());
        m_ui->vLayoutItems->addWidget(item);
    }
}
