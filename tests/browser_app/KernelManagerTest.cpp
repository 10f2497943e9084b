// The browser's end of the repair tool's link, against a local server in the
// test process.

#include "QKernelManager.h"

#include "LocalSocket.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

class KernelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_name = QStringLiteral("link-") + QUuid::createUuid().toString(QUuid::Id128);
        QKernelManager::release();
        QKernelManager::instance()->setServerName(m_name);
    }

    void TearDown() override
    {
        QKernelManager::release();
        if (m_server) {
            m_server->close();
        }
        QFile::remove(plat::localServerPath(m_name));
    }

    void listen()
    {
        m_server = std::make_unique<plat::LocalServer>();
        ASSERT_TRUE(m_server->listenPrivate(m_name));
    }

    // The server's end of the connection the manager made.
    QLocalSocket* accepted()
    {
        if (!m_peer) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_server->hasPendingConnections(); }, 5000));
            m_peer = m_server->nextPendingConnection();
        }
        return m_peer;
    }

    QString m_name;
    std::unique_ptr<plat::LocalServer> m_server;
    QLocalSocket* m_peer = nullptr;
};

// Without the repair tool there is no link, and the browser must end.
TEST_F(KernelManagerTest, NoServerNoLink)
{
    EXPECT_EQ(QKernelManager::instance()->serverName(), m_name);
    EXPECT_FALSE(QKernelManager::instance()->connectServer(200));
    EXPECT_FALSE(QKernelManager::instance()->isConnected());
}

TEST(KernelManagerDefaults, ServerNameIsTheRepairToolsLink)
{
    QKernelManager::release();
    EXPECT_EQ(QKernelManager::instance()->serverName(), QStringLiteral("torvane_browser"));
    QKernelManager::release();
}

// Catches messages handed on per socket read instead of per line: a message
// cut by the socket must arrive whole, two in one write as two, each without
// its line end.
TEST_F(KernelManagerTest, MessagesArriveWholeAndInOrder)
{
    listen();
    ASSERT_TRUE(QKernelManager::instance()->connectServer(2000));
    QSignalSpy spy(QKernelManager::instance().get(), &QKernelManager::recv_message);
    QLocalSocket* peer = accepted();
    ASSERT_NE(peer, nullptr);

    peer->write("url:http://127.0.0.1/a\nurl:http://127.0.0.1/");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 1);
    peer->write("b\xe4\xbd");
    peer->flush();
    QTest::qWait(50);
    peer->write("\xa0\n");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 2; }, 5000));

    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("url:http://127.0.0.1/a"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("url:http://127.0.0.1/b\u4f60"));
}

// Catches: a peer that never ends its message making the browser keep
// every byte; beyond the limit of one message the link is closed, nothing of
// it is handed on, and the messages before it still are.
TEST_F(KernelManagerTest, OverlongMessageClosesTheLink)
{
    listen();
    ASSERT_TRUE(QKernelManager::instance()->connectServer(2000));
    QSignalSpy spy(QKernelManager::instance().get(), &QKernelManager::recv_message);
    QLocalSocket* peer = accepted();
    ASSERT_NE(peer, nullptr);
    peer->write("url:before\n");
    peer->write("url:" + QByteArray(QLinkBuffer::kMaxMessageBytes, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_FALSE(QKernelManager::instance()->isConnected());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("url:before"));
}

// When the repair tool closes the link the browser keeps running without it
// and never reconnects.
TEST_F(KernelManagerTest, ClosedLinkIsDropped)
{
    listen();
    ASSERT_TRUE(QKernelManager::instance()->connectServer(2000));
    QSignalSpy spy(QKernelManager::instance().get(), &QKernelManager::recv_message);
    QLocalSocket* peer = accepted();
    ASSERT_NE(peer, nullptr);
    peer->write("url:last\n");
    peer->flush();
    peer->disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QKernelManager::instance()->isConnected(); }, 5000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(m_server->hasPendingConnections());
}

// release() closes the link, so the repair tool sees the browser go.
TEST_F(KernelManagerTest, ReleaseClosesTheLink)
{
    listen();
    ASSERT_TRUE(QKernelManager::instance()->connectServer(2000));
    QLocalSocket* peer = accepted();
    ASSERT_NE(peer, nullptr);
    QKernelManager::release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer->state() == QLocalSocket::UnconnectedState; }, 5000));
}

} // namespace
