/*
 * Sets the flavour, global folders and cache settings before building a main window that owns a
 * FakeWorker, and destroys the window before releasing the settings; helpers reach the install
 * page, click left tabs and check the return button.
 */
#include "WindowFixture.h"

#include "QGlobal.h"
#include "QInstallPage.h"
#include "QLeftTabButton.h"
#include "TPushButton.h"

#include "CSetting.h"
#include "QGlobalSettings.h"

#include <QTest>

#include <gtest/gtest.h>

WindowHarness::WindowHarness()
{
    prepareRepairToolUi();
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Osmerin);
    QGlobal::init();
    CSetting::init(QGlobal::dataPath() + QStringLiteral("/cache.ini"));
    auto worker = std::make_unique<FakeWorker>(m_calls);
    // The pointer is taken before the move, since the unique_ptr is empty afterwards.
    m_worker = worker.get();
    m_window = std::make_unique<QMainWidget>(nullptr, std::move(worker));
}

WindowHarness::~WindowHarness()
{
    // The window is destroyed first, so it is gone before CSetting is released.
    m_window.reset();
    CSetting::release();
}

QInstallPage& WindowHarness::installPage()
{
    return *qobject_cast<QInstallPage*>(m_window->pages().first());
}

void WindowHarness::clickTab(int tab)
{
    QTest::mouseClick(m_window->tabButtons().at(tab), Qt::LeftButton);
}

bool WindowHarness::returnVisible()
{
    return m_window->returnButton()->isVisibleTo(m_window.get());
}
