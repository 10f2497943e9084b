// libcurl loaded by the first call that needs it: a process that has only
// set up the global state has not mapped it yet; the first handle maps it,
// and an option of every kind (a number, a pointer, a function, a file
// offset) and an information pointer reach it intact.

#include <curl/curl.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

bool libcurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl");
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Faults caught: libcurl mapped at start (linked, or loaded by the global
// set-up), an option that does not arrive (a file offset, a callback and
// its data, a time-out), a lost information pointer.
TEST(LazyCurl, LoadsOnTheFirstHandleAndPassesEveryKindOfArgument)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    const std::string url = "file://" + path.toStdString();

    ASSERT_FALSE(libcurlMapped());
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    EXPECT_FALSE(libcurlMapped());

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_TRUE(libcurlMapped());
    std::string body;
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, "0123456789");
    curl_off_t size = 0;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 10);

    body.clear();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(6)), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, "6789");
    EXPECT_STRNE(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "");

    curl_easy_cleanup(curl);
    curl_global_cleanup();
}

} // namespace
