/*
 * Sends a chosen or dropped local file to the browser link as a "url:" message and keeps a
 * most-recent-first list of played paths under the "default" group through CSetting. The dialog, a
 * drop and a history row all end in playFile, which sends the message, moves the path to the
 * front, stores the list and rebuilds the rows. The rows are always rebuilt from m_history, never
 * edited in place, so every change goes through playFile or removeHistory and then refreshHistory.
 * The file dialog and the browser link can be replaced, and passing null restores the
 * constructor's defaults.
 */
#include "QPlayPage.h"

#include "IBrowserLink.h"
#include "OsmerinResources.h"
#include "QGlobal.h"
#include "QHistoryItem.h"
#include "ui_QPlayPage.h"

#include "CSetting.h"
#include "QMsgBox.h"
#include "QUIScale.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

const QString kGroup = QStringLiteral("default");
const QString kHistoryKey = QStringLiteral("history");
const QString kPathKey = QStringLiteral("path");

// The default for m_fileDialog; as a named function it lets setFileDialog rebuild the default
// FileDialog.
QString openFileDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

// The folder of the last file chosen, else the desktop, else the home folder:
// given a folder that does not exist, the dialog starts somewhere else and
// puts the folder's name into its file name field.
QString startFolder()
{
    const QString candidates[] = {CSetting::getString(kGroup, kPathKey, QString()), QGlobal::desktopPath()};
    for (const QString& folder : candidates) {
        // isDir is false both for a missing path and for a plain file, so either case falls
        // through to the next candidate.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

} // namespace

QPlayPage::QPlayPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::QPlayPage), m_link(IBrowserLink::kernel()), m_fileDialog(openFileDialog)
{
    ui->setupUi(this);
    hide();
    osmerin::ensureResources();
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/play_page.css")));
    ui->frameFile->setAcceptDrops(true);
    // Only frameFile accepts drops; the page filters the frame's events instead of subclassing it,
    // see eventFilter.
    ui->frameFile->installEventFilter(this);
    // Loaded once here; from now on m_history is the working copy and every change is written back
    // through storeHistory.
    m_history = CSetting::getStringList(kGroup, kHistoryKey, QStringList());
    refreshHistory();
    connect(ui->btnSelectFile, &QPushButton::clicked, this, &QPlayPage::onBtnPlay);
}

QPlayPage::~QPlayPage()
{
    delete ui;
}

void QPlayPage::setBrowserLink(IBrowserLink* link)
{
    m_link = link ? link : IBrowserLink::kernel();
}

void QPlayPage::setFileDialog(FileDialog dialog)
{
    m_fileDialog = dialog ? std::move(dialog) : FileDialog(openFileDialog);
}

QString QPlayPage::fileMessage(const QString& path)
{
    return QStringLiteral("url:") + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void QPlayPage::onBtnPlay()
{
    // startFolder runs on every click, so a folder deleted since the last choice is skipped.
    const QString path = m_fileDialog(this, tr("选择文件"), startFolder(), tr("Files(*.swf *.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // The folder, not the file, is stored so that startFolder opens it next time; a cancelled
    // dialog has already returned, which keeps the previous folder.
    CSetting::setValue(kGroup, kPathKey, QFileInfo(path).absolutePath());
    playFile(path);
}

bool QPlayPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->frameFile) {
        if (event->type() == QEvent::DragEnter) {
            // Accepting DragEnter is what makes Qt deliver the later Drop to the frame.
            static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
        } else if (event->type() == QEvent::Drop) {
            const QMimeData* mime = static_cast<QDropEvent*>(event)->mimeData();
            // A drop without MIME data gives an empty list, which the check below rejects; of a
            // multi-file drop only the first URL is played.
            const QList<QUrl> urls = mime ? mime->urls() : QList<QUrl>();
            // Only a local file can be played; anything else would reach the
            // browser as an empty path and land in the history.
            if (!urls.isEmpty() && urls.first().isLocalFile() && !urls.first().toLocalFile().isEmpty()) {
                playFile(urls.first().toLocalFile());
            }
        }
    }
    // Passing the event on instead of consuming it (QWidget returns false) lets the frame process
    // it as well.
    return QWidget::eventFilter(watched, event);
}

void QPlayPage::playFile(const QString& path)
{
    m_link->sendMessage(fileMessage(path));
    // removeOne then prepend keeps each path once and moves a replayed one to the top: playing a
    // with history [b, a, c] gives [a, b, c].
    m_history.removeOne(path);
    m_history.prepend(path);
    storeHistory();
    refreshHistory();
}

void QPlayPage::refreshHistory()
{
    for (int i = ui->vLayoutHistory->count() - 1; i >= 0; --i) {
        QLayoutItem* item = ui->vLayoutHistory->takeAt(i);
        // A row whose signal is being handled must outlive this call.
        if (QWidget* widget = item->widget()) {
            // hide() takes the row off screen now, because deleteLater only frees it on a later
            // pass of the event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Only the first kVisibleRows entries get rows; older paths stay in m_history and come back
    // into view as newer ones are removed.
    const int shown = qMin(m_history.size(), kVisibleRows);
    for (int i = 0; i < shown; ++i) {
        auto* row = new QHistoryItem(m_history.at(i));
        connect(row, &QHistoryItem::item_remove, this, &QPlayPage::onItemRemove);
        connect(row, &QHistoryItem::item_clicked, this, &QPlayPage::onItemClicked);
        ui->vLayoutHistory->addWidget(row);
    }
}

QList<QHistoryItem*> QPlayPage::historyItems() const
{
    QList<QHistoryItem*> rows;
    for (int i = 0; i < ui->vLayoutHistory->count(); ++i) {
        // A layout item without a widget gives null, qobject_cast passes null through, and the
        // check skips it.
        if (auto* row = qobject_cast<QHistoryItem*>(ui->vLayoutHistory->itemAt(i)->widget())) {
            rows.append(row);
        }
    }
    return rows;
}

void QPlayPage::onItemClicked(QHistoryItem* item)
{
    if (!item) {
        return;
    }
    const QString path = item->path();
    // A file still on disk is just played again, which also moves it to the top.
    if (QFile::exists(path)) {
        playFile(path);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // The name is captured by value because removeHistory below schedules the row, and with it
    // item, for deletion; with the page as context the timer is dropped if the page goes first.
    QTimer::singleShot(kMissingWarningDelayMs, this,
                       [this, name] { QMsgBox::showWarning(this, tr("%1 不存在！").arg(name), 1); });
    removeHistory(item);
}

void QPlayPage::onItemRemove(QHistoryItem* item)
{
    removeHistory(item);
}

void QPlayPage::removeHistory(QHistoryItem* item)
{
    if (!item) {
        return;
    }
    // Removal is by path, and since playFile keeps each path once, this takes out the row's only
    // entry.
    m_history.removeOne(item->path());
    storeHistory();
    refreshHistory();
}

void QPlayPage::storeHistory()
{
    // The whole list is written every time, including the entries beyond the visible rows.
    CSetting::setValue(kGroup, kHistoryKey, m_history);
}
