#include "WindowFixture.h"

#include "QGlobal.h"
#include "QInstallPage.h"
#include "QLeftTabButton.h"
#include "TPushButton.h"

#include "CSetting.h"
#include "QGlobalSettings.h"
#include "QUser.h"

#include <QTest>

#include <gtest/gtest.h>

testhttp::TestHttpServer& accountServer()
{
    static testhttp::TestHttpServer server;
    static const bool started = [] {
        server.setRoute(
            "/api/login_device",
            testhttp::CannedResponse(200, R"({"code":0,"data":{"token":""},"msg":""})", "application/json"));
        server.setRoute("/api/report/event", testhttp::CannedResponse(200, R"({"code":0,"data":{},"msg":""})",
                                                                      "application/json"));
        return server.start();
    }();
    EXPECT_TRUE(started) << server.errorString();
    return server;
}

WindowHarness::WindowHarness()
{
    QUser::setServiceSettings(QString::fromStdString(accountServer().baseUrl()), QString());
    prepareRepairToolUi();
    QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Osmerin);
    QGlobal::init();
    CSetting::init(QGlobal::dataPath() + QStringLiteral("/cache.ini"));
    auto worker = std::make_unique<FakeWorker>(m_calls);
    m_worker = worker.get();
    m_window = std::make_unique<QMainWidget>(nullptr, std::move(worker));
}

WindowHarness::~WindowHarness()
{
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
