#include "QInstallPage.h"

#include "OsmerinResources.h"
#include "QCheckItem.h"
#include "QInstallThreadWorker.h"
#include "QMessageList.h"
#include "ui_QInstallPage.h"

#include <QCheckBox>
#include <QStringList>
#include <QStyle>
#include <QVariant>

#include <QUIScale.h>

#include <algorithm>

namespace {

void setStatusProperty(QWidget* widget, const char* status)
{
    widget->setProperty("status", QString::fromLatin1(status));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

QInstallPage::QInstallPage(QWidget* parent, std::unique_ptr<QInstallWorker> worker)
    : QWidget(parent), ui(std::make_unique<Ui::QInstallPage>()), m_worker(std::move(worker))
{
    if (!m_worker) {
        m_worker = std::make_unique<QInstallThreadWorker>();
    }
    // The main window shows its return button for the scan, result and done pages.
    if (parent && parent->metaObject()->indexOfSlot("showReturnButton(bool)") >= 0) {
        connect(this, SIGNAL(show_return(bool)), parent, SLOT(showReturnButton(bool)));
    }
    ui->setupUi(this);
    hide();

    osmerin::ensureResources();
    ui->stackedWidget->setCurrentIndex(PageHome);
    m_list = new QMessageList(this);
    // Inside a window with a style sheet the form's widgets have already cached
    // the window's rules; only a polished page refreshes them for its own sheet.
    ensurePolished();
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/install_page.css")));
    ui->hLayoutScan->addWidget(m_list);
    ui->btnContact->hide();
    ui->labelText420->hide();

    connect(ui->btnRepairFlash, &QPushButton::clicked, this, &QInstallPage::onBtnRepairFlash);
    connect(ui->btnRepairNow, &QPushButton::clicked, this, &QInstallPage::onBtnRepairNow);
    connect(ui->btnBack, &QPushButton::clicked, this, &QInstallPage::onBtnBack);
    connect(ui->btnContact, &QPushButton::clicked, this, &QInstallPage::onBtnContact);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QInstallPage::onBtnCancel);
    for (QCheckBox* box : {ui->chActiveX, ui->chPPAPI, ui->chNPAPI}) {
        connect(box, &QCheckBox::toggled, ui->labelText420, &QWidget::hide);
    }
    connect(m_worker.get(), &QInstallWorker::item_checking, this, &QInstallPage::onItemChecking);
    connect(m_worker.get(), &QInstallWorker::item_finished, this, &QInstallPage::onItemFinished);
    connect(m_worker.get(), &QInstallWorker::finished, this, &QInstallPage::onCheckFinished);
    connect(m_worker.get(), &QInstallWorker::progress, this, &QInstallPage::onCheckProgress);
    connect(m_worker.get(), &QInstallWorker::repair_result, this, &QInstallPage::onRepairResult);
}

QInstallPage::~QInstallPage()
{
    m_worker->stop();
}

void QInstallPage::goBack()
{
    switch (currentPage()) {
    case PageScan:
    case PageInfo:
        onBtnCancel();
        break;
    case PageFinished:
        // Away from the done page, whatever the repair's outcome.
        showHome();
        break;
    default:
        break;
    }
}

bool QInstallPage::isReturnVisible() const
{
    const int page = currentPage();
    return page == PageScan || page == PageInfo || page == PageFinished;
}

void QInstallPage::onBtnRepairFlash()
{
    emit show_return(true);
    m_list->clear();
    ui->labelText420->hide();
    ui->hLayoutInfo->removeWidget(m_list);
    ui->hLayoutScan->addWidget(m_list);
    ui->progressScan->setValue(0);
    setPage(PageScan);
    if (!m_worker->startTask(0)) {
        // The previous task has not ended yet; a scan page without a scan would never leave.
        emit show_return(false);
        setPage(PageHome);
    }
}

void QInstallPage::onBtnRepairNow()
{
    QList<int> kinds;
    if (ui->chActiveX->isChecked()) {
        kinds << PlayerActiveX;
    }
    if (ui->chPPAPI->isChecked()) {
        kinds << PlayerPepper;
    }
    if (ui->chNPAPI->isChecked()) {
        kinds << PlayerPlugin;
    }
    if (kinds.isEmpty()) {
        // A repair of nothing would only count to 99 and congratulate the
        // user on a machine it did not touch.
        ui->labelText420->show();
        return;
    }
    startRepair(kinds, PageInfo);
}

// After a repair that left kinds unrepaired the button offers to repair
// those again; only a full success lets it say the problem is solved.
void QInstallPage::onBtnBack()
{
    if (m_failedKinds.isEmpty()) {
        showHome();
    } else {
        startRepair(m_failedKinds, PageFinished);
    }
}

void QInstallPage::onBtnContact() {}

void QInstallPage::onBtnCancel()
{
    emit show_return(false);
    m_worker->stop();
    setPage(PageHome);
}

void QInstallPage::onItemChecking(const QString& text)
{
    m_list->addItem(new QCheckItem(text, m_list));
}

void QInstallPage::onItemFinished(bool bSuccess)
{
    if (m_list->count() > 0) {
        if (QCheckItem* row = m_list->item(m_list->count() - 1)) {
            row->setStatus(bSuccess);
        }
    }
}

void QInstallPage::onCheckFinished()
{
    switch (currentPage()) {
    case PageScan: {
        const PlayerInfos infos = m_worker->infos();
        const struct
        {
            int kind;
            QLabel* status;
        } rows[] = {
            {PlayerActiveX, ui->labelText415},
            {PlayerPepper, ui->labelText417},
            {PlayerPlugin, ui->labelText419},
        };
        for (const auto& row : rows) {
            const auto found = infos.constFind(row.kind);
            row.status->setText(found != infos.constEnd() ? tr("已安装：%1").arg(found->version)
                                                          : tr("未安装"));
        }
        ui->hLayoutScan->removeWidget(m_list);
        ui->hLayoutInfo->addWidget(m_list);
        setPage(PageInfo);
        break;
    }
    case PageRepair:
        showRepairOutcome();
        emit show_return(true);
        setPage(PageFinished);
        break;
    default:
        // A stopped task's last word: the user has already left its page.
        break;
    }
}

void QInstallPage::onCheckProgress(int value)
{
    if (currentPage() == PageRepair) {
        ui->labelRepairProgress->setText(QStringLiteral("%1%").arg(value));
        ui->progressRepair->setValue(value);
    } else {
        ui->progressScan->setValue(value);
    }
}

void QInstallPage::onRepairResult(const QList<RepairFailure>& failures)
{
    m_repairFailures = failures;
}

int QInstallPage::currentPage() const
{
    return ui->stackedWidget->currentIndex();
}

void QInstallPage::setPage(int page)
{
    ui->stackedWidget->setCurrentIndex(page);
}

void QInstallPage::showHome()
{
    emit show_return(false);
    setPage(PageHome);
}

void QInstallPage::startRepair(const QList<int>& kinds, int pageIfRefused)
{
    m_repairKinds = kinds;
    m_repairFailures.clear();
    m_worker->setKinds(kinds);
    emit show_return(false);
    setPage(PageRepair);
    if (!m_worker->startTask(1)) {
        // The previous task has not ended yet: the user stays where the repair was asked for.
        emit show_return(true);
        setPage(pageIfRefused);
    }
}

// A repair that could not install every ticked kind says which ones, in the
// scan list's error colour, rather than congratulating the user.
void QInstallPage::showRepairOutcome()
{
    const struct
    {
        int kind;
        const QCheckBox* box;
    } boxes[] = {
        {PlayerActiveX, ui->chActiveX},
        {PlayerPepper, ui->chPPAPI},
        {PlayerPlugin, ui->chNPAPI},
    };
    QStringList failed;
    m_failedKinds.clear();
    for (const int kind : qAsConst(m_repairKinds)) {
        const bool kindFailed =
            std::any_of(m_repairFailures.cbegin(), m_repairFailures.cend(),
                        [kind](const RepairFailure& failure) { return failure.kind == kind; });
        if (!kindFailed) {
            continue;
        }
        m_failedKinds << kind;
        for (const auto& entry : boxes) {
            if (entry.kind == kind) {
                failed << entry.box->text();
            }
        }
    }
    if (failed.isEmpty()) {
        ui->labelText611->setText(tr("恭喜你，修复已完成！"));
        ui->labelText612->setText(tr("您的问题是否已经解决？"));
        ui->btnBack->setText(tr("问题已解决"));
        setStatusProperty(ui->labelText611, "normal");
        setStatusProperty(ui->labelImage61, "normal");
    } else {
        ui->labelText611->setText(tr("修复未完成！"));
        ui->labelText612->setText(tr("以下插件修复失败：%1").arg(failed.join(tr("、"))));
        ui->btnBack->setText(tr("重新修复"));
        setStatusProperty(ui->labelText611, "error");
        setStatusProperty(ui->labelImage61, "error");
    }
}
