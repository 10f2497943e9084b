// What requests that need no login leave on disk: the request log and the
// report and t.php visit rows stay within their caps.

#include "ServerProcess.h"
#include "TestEnv.h"

#include "CRequestLog.h"
#include "CSqliteStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace servertest {
namespace {

// Catches: a request log that grows for as long as requests come.
TEST(ServerDisk, RequestLogRotatesAtItsCapKeepingThreeFiles)
{
    const std::string path = freshDir() + "/requests.log";
    const std::int64_t cap = 4096;
    {
        asrv::CRequestLog log(path, cap, 3);
        for (int i = 0; i < 400; ++i) {
            log.write("127.0.0.9", "GET", "/t.php?act=home&n=" + std::to_string(i), 302, "", 1000);
        }
        log.note("last line");
    }
    for (const std::string suffix : {"", ".1", ".2", ".3"}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat((path + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
        EXPECT_LT(info.st_size, cap + 200) << suffix;
        EXPECT_GT(info.st_size, 0) << suffix;
    }
    EXPECT_NE(::access((path + ".4").c_str(), F_OK), 0) << "more than three older files";
    EXPECT_TRUE(testenv::readFile(QString::fromStdString(path)).contains("last line"));
    EXPECT_FALSE(testenv::readFile(QString::fromStdString(path + ".3")).contains("n=0 "))
        << "the oldest kept";
}

// Catches: report and visit rows kept for 90 days whatever their number.
TEST(ServerDisk, ReportsKeepTheNewestRowsOfEachKind)
{
    asrv::CSqliteStore store(freshDir() + "/reports.db");
    for (int i = 0; i < 150; ++i) {
        store.addReport({"link", "torvane_win", "d", "act=home", i});
    }
    for (int i = 0; i < 30; ++i) {
        store.addReport({"event", "torvane_win", "d", "e", 1000 + i});
    }
    EXPECT_EQ(store.trimReports(100), 50);
    EXPECT_EQ(store.reportCount("link"), 100);
    EXPECT_EQ(store.reportCount("event"), 30) << "another kind's flood dropped these";
    // The visits at 0 … 49 were the ones dropped: none is older than 50.
    EXPECT_EQ(store.prune(0, 0, 50), 0);
    EXPECT_EQ(store.prune(0, 0, 51), 1);
}

} // namespace
} // namespace servertest
