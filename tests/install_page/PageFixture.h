#pragma once

#include "QInstallPage.h"
#include "QInstallWorker.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

class QLabel;
class QStackedWidget;

// Readable failure messages for texts (and lists of them).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Registers the stand-in skin.bin (the pages' pictures) and selects the repair
// tool's style-sheet flavour, once per process.
void prepareRepairToolUi();

// A worker that does nothing by itself: the test emits its signals. It notes
// every call in a log that outlives it, so that a test can see what the page
// did while it was being destroyed.
class FakeWorker : public QInstallWorker
{
public:
    explicit FakeWorker(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}

    bool startTask(int mode) override
    {
        *m_calls << QStringLiteral("start%1").arg(mode);
        return m_acceptStart;
    }
    void setKinds(const QList<int>& kinds) override
    {
        QStringList numbers;
        for (const int kind : kinds) {
            numbers << QString::number(kind);
        }
        *m_calls << QStringLiteral("kinds:") + numbers.join(',');
        m_kinds = kinds;
    }
    bool stop() override
    {
        *m_calls << QStringLiteral("stop");
        return true;
    }
    PlayerInfos infos() const override { return m_infos; }

    QList<int> kinds() const { return m_kinds; }
    void setInfos(const PlayerInfos& infos) { m_infos = infos; }
    // False: the worker refuses the next starts, as one that is still busy does.
    void setAcceptStart(bool accept) { m_acceptStart = accept; }

private:
    std::shared_ptr<QStringList> m_calls;
    QList<int> m_kinds;
    PlayerInfos m_infos;
    bool m_acceptStart = true;
};

// An install page driven by a FakeWorker, with every show_return() recorded.
class PageHarness
{
public:
    explicit PageHarness(QWidget* parent = nullptr);

    QInstallPage& page() { return *m_page; }
    FakeWorker& worker() { return *m_worker; }
    QStringList& calls() { return *m_calls; }
    // The worker's call log, which outlives the page.
    std::shared_ptr<QStringList> callLog() const { return m_calls; }
    QList<bool>& shown() { return m_shown; }

    int currentPage();
    // Clicks the push button with this object name.
    void click(const char* button);
    void setTicked(const char* checkBox, bool ticked);
    QLabel* label(const char* name);
    template <typename T> T* child(const char* name)
    {
        return m_page->findChild<T*>(QString::fromLatin1(name));
    }

    // Runs a scan to its result page with this registration model.
    void scanToResult(const PlayerInfos& infos = {});
    // From the result page through a repair with these ticks to the done page.
    void repairToDone(bool activeX, bool ppapi, bool npapi, const QList<RepairFailure>& failures);

private:
    std::shared_ptr<QStringList> m_calls = std::make_shared<QStringList>();
    FakeWorker* m_worker = nullptr;
    std::unique_ptr<QInstallPage> m_page;
    QList<bool> m_shown;
};

// A registration as the check run reads it.
PlayerInfo playerInfo(int kind, const QString& version);

// The object names of the status label and check box of each kind's row.
struct KindRow
{
    int kind;
    const char* checkBox;
    const char* status;
};
extern const KindRow kKindRows[3];
