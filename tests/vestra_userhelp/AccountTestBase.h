#pragma once

// What the tests of this module share: one account server per test process,
// Vestra's folders and settings per test, the pooled client with one worker
// (requests reach the server in the order they were made).

#include "AccountServer.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVariant>

#include <functional>

namespace usertest {

class AccountTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static AccountServer& server();
    // Processes events until the condition holds or ten seconds have passed.
    static bool waitFor(const std::function<bool()>& condition);
    // Sends a report without receiver through the pooled client and waits
    // until the server logged it: every request made before has been answered
    // and its reply delivered.
    static void drainRequests();
    // Paths of the API requests the server logged since the last call.
    static QStringList newRequestPaths();

    static QString configPath();
    // config.ini as Vestra's settings store sees it (the test's own copy of
    // the store is a different one and stays closed).
    static void setConfig(const QString& group, const QString& key, const QVariant& value);
    static QVariant config(const QString& group, const QString& key);

private:
    static size_t m_seen;
};

} // namespace usertest
