#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class IBrowserLink;
class QEvent;
class QHistoryItem;

namespace Ui {
class QPlayPage;
}

// The "SWF文件播放" page: a local file chosen in a dialog or dropped onto the
// page goes to the browser, and the most recent files are offered again.
// The history lives in cache.ini ("default"/"history", newest first, each
// path once); the first six entries are shown as rows.
class QPlayPage : public QWidget
{
    Q_OBJECT

public:
    // The open-file dialog: parent, caption, start folder and filter in, the
    // chosen file out (empty when cancelled).
    using FileDialog = std::function<QString(QWidget* parent, const QString& caption, const QString& folder,
                                             const QString& filter)>;

    // Rows shown at most; the stored history is never trimmed.
    static constexpr int kVisibleRows = 6;
    // The warning about a vanished file waits until its row is gone.
    static constexpr int kMissingWarningDelayMs = 50;

    explicit QPlayPage(QWidget* parent = nullptr);
    ~QPlayPage() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void playFile(const QString& path);
    void refreshHistory();
    void removeHistory(QHistoryItem* item);

    // Null restores the running tool's browser link.
    void setBrowserLink(IBrowserLink* link);
    // An empty function restores QFileDialog::getOpenFileName.
    void setFileDialog(FileDialog dialog);

    const QStringList& history() const { return m_history; }
    // The rows currently in the history frame, top first.
    QList<QHistoryItem*> historyItems() const;

    // "url:" and the file's address: percent-encoded, so that '#', '?' and
    // '%' in a name stay part of the path.
    static QString fileMessage(const QString& path);

public slots:
    void onBtnPlay();
    void onItemClicked(QHistoryItem* item);
    void onItemRemove(QHistoryItem* item);

private:
    void storeHistory();

    Ui::QPlayPage* ui;
    QStringList m_history;
    IBrowserLink* m_link;
    FileDialog m_fileDialog;
};
