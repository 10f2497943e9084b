#pragma once

#include "PageFixture.h"
#include "QMainWidget.h"

#include <QStringList>

#include <memory>

class QInstallPage;

// A main window whose install page runs on a FakeWorker, built the way the
// application builds it: folders and settings first, the skin registered.
class WindowHarness
{
public:
    WindowHarness();
    ~WindowHarness();

    QMainWidget& window() { return *m_window; }
    FakeWorker& worker() { return *m_worker; }
    // What the install page asked of its worker.
    const QStringList& calls() const { return *m_calls; }
    QInstallPage& installPage();
    // Clicks a left tab as the user does.
    void clickTab(int tab);
    bool returnVisible();

private:
    std::shared_ptr<QStringList> m_calls = std::make_shared<QStringList>();
    FakeWorker* m_worker = nullptr;
    std::unique_ptr<QMainWidget> m_window;
};
