// What requests that need no login leave on disk: the request log and the
// report and t.php visit rows stay within their caps.

#include "ServerProcess.h"
#include "TestEnv.h"

#include "CRequestLog.h"
#include "CSqliteStore.h"

#include <gtest/gtest.h>

#include <ctime>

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
        store.addReport({"link", "torvane_win", "d", "act=home", i, "127.0.0.9"});
    }
    for (int i = 0; i < 30; ++i) {
        store.addReport({"event", "torvane_win", "d", "e", 1000 + i, "127.0.0.9"});
    }
    EXPECT_EQ(store.trimReports(100), 50);
    EXPECT_EQ(store.reportCount("link"), 100);
    EXPECT_EQ(store.reportCount("event"), 30) << "another kind's flood dropped these";
    // The visits at 0 … 49 were the ones dropped: none is older than 50.
    EXPECT_EQ(store.prune(0, 0, 50), 0);
    EXPECT_EQ(store.prune(0, 0, 51), 1);
}

// Catches: the cap on reports kept as the newest rows whoever sent them, so
// that a flood of made-up reports pushes a real device's report out.
TEST(ServerDisk, AFloodOfReportsPushesOutOnlyItsOwn)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev", "--report-rows", "100"}, error)) << error;
    const Device real = makeDevice("disk-real");
    const auto request = [](const std::string& path, const asrv::ParamList& own, const Device& d,
                            bool fixed) {
        asrv::ParamList params = own;
        std::string headers;
        if (fixed) {
            const asrv::ParamList tail = fixedParams(d, "");
            params.insert(params.end(), tail.begin(), tail.end());
            for (const auto& [name, value] : fixedHeaders(d)) {
                headers += name + ": " + value + "\r\n";
            }
        }
        return "GET " + path + "?" + queryOf(params) + " HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n";
    };
    struct Case
    {
        const char* name;
        std::string path;
        asrv::ParamList own;
        bool fixed;
        const char* floodSource;
        bool madeUpDevices; // else one device
        int status;
    };
    const Case cases[] = {
        {"online reports of made-up devices from another address",
         "/api/report/online",
         {{"soft_id", "torvane_win"}, {"curr_ver", "1.0.0"}},
         true,
         "127.0.0.2",
         true,
         200},
        {"events of one device from the real device's address",
         "/api/report/event",
         {{"soft_id", "torvane_win"}, {"event_id", "7"}},
         true,
         "127.0.0.1",
         false,
         200},
        {"visits without a device from another address",
         "/t.php",
         {{"act", "home"}, {"name", "torvane_win"}},
         false,
         "127.0.0.3",
         false,
         302},
    };
    // The real reports first, the floods later on the server's clock.
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        asrv::ParamList own = c.own;
        if (!c.fixed) {
            own.push_back({"device_code", real.deviceCode});
        }
        connection.send(request(c.path, own, real, c.fixed));
        EXPECT_EQ(connection.readAnswer(), c.status) << c.name;
    }
    ASSERT_EQ(
        server.client()->Post("/dev/clock?advance=1000", "", "application/x-www-form-urlencoded")->status,
        200);
    for (const Case& c : cases) {
        RawConnection connection(server.port(), c.floodSource);
        std::string flood;
        for (int i = 0; i < 300; ++i) {
            flood += request(c.path, c.own,
                             makeDevice(c.madeUpDevices ? "made-up-" + std::to_string(i) : "flood"), c.fixed);
        }
        connection.send(flood);
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(connection.readAnswer(), c.status) << c.name << ", request " << i;
        }
    }
    ASSERT_EQ(server.stop(), 0);
    asrv::CSqliteStore store(server.dir() + "/account.db");
    store.trimReports(100);
    for (const char* kind : {"online", "event", "link"}) {
        EXPECT_LE(store.reportCount(kind), 100) << kind;
    }
    // Only the real reports are older than the floods.
    EXPECT_EQ(store.prune(0, 0, std::time(nullptr) + 500), 3) << "a real device's report was pushed out";
}

} // namespace
} // namespace servertest
