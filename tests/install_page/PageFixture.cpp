/*
 * Builds the install-page test harness. prepareRepairToolUi registers the skin resource once and
 * picks the repair tool's style flavour. PageHarness wraps a QInstallPage around a FakeWorker,
 * records every show_return value, and finds widgets by object name. scanToResult and repairToDone
 * click a button, then emit the worker's signals themselves and assert which stacked page was
 * reached.
 */
#include "PageFixture.h"

#include "TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QResource>
#include <QStackedWidget>

#include <QUIScale.h>

#include <gtest/gtest.h>

const KindRow kKindRows[3] = {
    {PlayerActiveX, "chActiveX", "labelText415"},
    {PlayerPepper, "chPPAPI", "labelText417"},
    {PlayerPlugin, "chNPAPI", "labelText419"},
};

void prepareRepairToolUi()
{
    // Being static, the registration runs once per process, and a failed result makes every later
    // call fail too.
    static const bool skinRegistered = QResource::registerResource(testenv::binDir() + "/skin.bin");
    // On failure the assertion returns early, so the flavour is left unset.
    ASSERT_TRUE(skinRegistered) << "skin.bin missing in " << testenv::binDir().toStdString();
    QUIScale::setFlavour(QUIScale::Flavour::RepairTool);
}

PageHarness::PageHarness(QWidget* parent)
{
    auto worker = std::make_unique<FakeWorker>(m_calls);
    // The raw pointer must be taken before the move empties worker.
    m_worker = worker.get();
    m_page = std::make_unique<QInstallPage>(parent, std::move(worker));
    QObject::connect(m_page.get(), &QInstallPage::show_return, [this](bool visible) { m_shown << visible; });
}

int PageHarness::currentPage()
{
    return child<QStackedWidget>("stackedWidget")->currentIndex();
}

void PageHarness::click(const char* button)
{
    QPushButton* target = child<QPushButton>(button);
    ASSERT_NE(target, nullptr) << button;
    target->click();
}

void PageHarness::setTicked(const char* checkBox, bool ticked)
{
    QCheckBox* box = child<QCheckBox>(checkBox);
    ASSERT_NE(box, nullptr) << checkBox;
    box->setChecked(ticked);
}

QLabel* PageHarness::label(const char* name)
{
    return child<QLabel>(name);
}

void PageHarness::scanToResult(const PlayerInfos& infos)
{
    m_worker->setInfos(infos);
    click("btnRepairFlash");
    emit m_worker->finished();
    ASSERT_EQ(currentPage(), QInstallPage::PageInfo);
}

void PageHarness::repairToDone(bool activeX, bool ppapi, bool npapi, const QList<RepairFailure>& failures)
{
    setTicked("chActiveX", activeX);
    setTicked("chPPAPI", ppapi);
    setTicked("chNPAPI", npapi);
    click("btnRepairNow");
    // The failures are emitted before finished, so they are in place when the page turns to the
    // done page.
    emit m_worker->repair_result(failures);
    emit m_worker->finished();
    ASSERT_EQ(currentPage(), QInstallPage::PageFinished);
}

PlayerInfo playerInfo(int kind, const QString& version)
{
    PlayerInfo info;
    info.name = playerGroupName(kind);
    info.version = version;
    return info;
}
