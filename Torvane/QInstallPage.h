#pragma once

#include "QInstallWorker.h"

#include <QList>
#include <QWidget>

#include <memory>

class QMessageList;

namespace Ui {
class QInstallPage;
}

// The first page of the repair tool's main window ("Flash安装及修复"): the
// introduction, the scan with its live list of checks, the result with the
// installed versions and the kinds to repair, the repair progress and the done
// page, one after another in a stacked widget. The page drives the
// check-and-repair worker and tells the main window through show_return()
// whether its return button should show.
class QInstallPage : public QWidget
{
    Q_OBJECT

public:
    // The pages of `stackedWidget`, in their order.
    enum Page {
        PageHome = 0,
        PageScan = 1,
        PageInfo = 2,
        PageRepair = 3,
        PageFinished = 4,
    };

    // Without a worker the page runs the check-and-repair thread; tests hand
    // in one of their own.
    explicit QInstallPage(QWidget* parent = nullptr, std::unique_ptr<QInstallWorker> worker = {});
    // Stops the worker before it and the widgets go.
    ~QInstallPage() override;

    // The main window's return button: leaves a scan or its result (stopping
    // the worker) and the done page for the home page.
    void goBack();
    // Whether the main window's return button belongs on the current page.
    bool isReturnVisible() const;

signals:
    void show_return(bool visible);

private slots:
    void onBtnRepairFlash();
    void onBtnRepairNow();
    void onBtnBack();
    void onBtnContact();
    void onBtnCancel();
    void onItemChecking(const QString& text);
    void onItemFinished(bool bSuccess);
    void onCheckFinished();
    void onCheckProgress(int value);
    void onRepairResult(const QList<RepairFailure>& failures);

private:
    int currentPage() const;
    void setPage(int page);
    void showHome();
    // Repairs these kinds; when the worker is still busy the page returns to pageIfRefused.
    void startRepair(const QList<int>& kinds, int pageIfRefused);
    void showRepairOutcome();

    std::unique_ptr<Ui::QInstallPage> ui;
    QMessageList* m_list = nullptr;
    std::unique_ptr<QInstallWorker> m_worker;
    // The kinds of the running repair, in the order they were handed over, and
    // what the worker reported it could not do.
    QList<int> m_repairKinds;
    QList<RepairFailure> m_repairFailures;
    // The kinds the last repair could not install; the done page's button repairs them again.
    QList<int> m_failedKinds;
};
