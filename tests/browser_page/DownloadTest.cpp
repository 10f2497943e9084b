// Downloads: the user chooses where the file goes, starting at the download
// folder with the server's name for it; a finished download is announced in
// the page.

#include "PageTestSupport.h"

#include "QGlobal.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace {

using pagetest::qs;

class DownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pagetest::startEngine();
        m_bytes.resize(300 * 1024);
        QRandomGenerator generator(7);
        for (char& byte : m_bytes) {
            byte = char(generator.bounded(256));
        }
        testhttp::CannedResponse file{200, m_bytes, "application/octet-stream"};
        file.headers.push_back({"Content-Disposition", "attachment; filename=\"report 1.bin\""});
        m_server.setRoute("/report", file);
        m_server.setRoute("/home", {200, "<title>home</title><body>home</body>", "text/html"});
        ASSERT_TRUE(m_server.start()) << m_server.errorString();

        m_shown = std::make_unique<pagetest::ShownPage>(qs(m_server.url("/home")));
        ASSERT_TRUE(pagetest::waitForLoad(*m_shown, 0));
        // Seen after the page's own handler, which has decided by then.
        QObject::connect(m_shown->page->handler()->profile(), &QWebEngineProfile::downloadRequested,
                         m_shown->page.get(), [this](QWebEngineDownloadItem* item) { m_item = item; });
    }

    QString proposedPath() const { return QGlobal::downloadPath() + QStringLiteral("/report 1.bin"); }

    std::string m_bytes;
    testhttp::TestHttpServer m_server;
    std::unique_ptr<pagetest::ShownPage> m_shown;
    QPointer<QWebEngineDownloadItem> m_item;
};

// Catches a save dialog that starts elsewhere than the download folder, a
// file saved elsewhere than the user chose or with other bytes than the
// server's, and a notice whose text breaks on quotes and backslashes in the
// path (or runs part of it as script).
TEST_F(DownloadTest, AcceptedDownloadIsSavedWhereTheUserChoseAndAnnounced)
{
    const QString folder = testenv::root() + QStringLiteral("/saved it's \"here\" \\ 下载");
    ASSERT_TRUE(QDir().mkpath(folder));
    m_shown->saveAnswer = folder + QStringLiteral("/chosen.bin");

    m_shown->page->load(qs(m_server.url("/report")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_shown->alerts.isEmpty(); }, pagetest::kWaitMs))
        << "no notice after the download";

    EXPECT_EQ(m_shown->proposed, QStringList{proposedPath()});
    EXPECT_EQ(m_shown->alerts, QStringList{QStringLiteral("文件下载完成：") + m_shown->saveAnswer});
    QFile saved(m_shown->saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == QByteArray::fromStdString(m_bytes))
        << "the saved bytes differ from the server's";
    EXPECT_EQ(m_shown->page->url(), qs(m_server.url("/home")));
}

// Catches a download that goes on after the user cancelled the dialog, or a
// notice shown for it.
TEST_F(DownloadTest, CancelledDownloadWritesNothingAndAnnouncesNothing)
{
    m_shown->saveAnswer.clear();
    m_shown->page->load(qs(m_server.url("/report")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_item.isNull(); }, pagetest::kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_item.isNull() || m_item->isFinished(); }, pagetest::kWaitMs));
    if (m_item) {
        EXPECT_EQ(m_item->state(), QWebEngineDownloadItem::DownloadCancelled);
    }
    // Anything the page would have been told has arrived after a round trip
    // through its script.
    QCoreApplication::processEvents();
    pagetest::runScript(m_shown->page.get(), QStringLiteral("1"));
    QCoreApplication::processEvents();

    EXPECT_EQ(m_shown->proposed, QStringList{proposedPath()});
    EXPECT_TRUE(m_shown->alerts.isEmpty());
    EXPECT_FALSE(QFile::exists(proposedPath()));
    EXPECT_TRUE(QDir(QGlobal::downloadPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
