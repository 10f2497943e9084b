// QDtaRecommend: how one element of the web API's "products" array becomes a
// record, and that records behave as values.

#include "QDtaRecommend.h"

#include "JsonUtil.h"

#include <gtest/gtest.h>

namespace {

Json::Value parsed(const char* text)
{
    Json::Value value;
    EXPECT_TRUE(jsonx::parse(QByteArray(text), value)) << text;
    return value;
}

struct DownModeCase
{
    const char* element;
    bool downMode;
};

class DownMode : public ::testing::TestWithParam<DownModeCase>
{
};

// Fault: a down mode read as "non-zero" or only from numbers opens the
// browser for items that install in place, or the reverse.
TEST_P(DownMode, IsTrueExactlyForOne)
{
    const QDtaRecommend record(parsed(GetParam().element));
    EXPECT_EQ(record.getDownMode(), GetParam().downMode) << GetParam().element;
}

INSTANTIATE_TEST_SUITE_P(
    Record, DownMode,
    ::testing::Values(DownModeCase{R"({"down_mode":1})", true}, DownModeCase{R"({"down_mode":"1"})", true},
                      DownModeCase{R"({"down_mode":2})", false}, DownModeCase{R"({"down_mode":0})", false},
                      DownModeCase{R"({"down_mode":true})", true},
                      DownModeCase{R"({"down_mode":null})", false}, DownModeCase{R"({"name":"A"})", false}));

// Fault: missing keys not left empty, or numbers dropped instead of turned into text.
TEST(Record, FieldsFromTheElement)
{
    const QDtaRecommend only(parsed(R"({"name":"A","down_mode":1})"));
    EXPECT_EQ(only.getName(), "A");
    EXPECT_TRUE(only.getDownMode());
    EXPECT_EQ(only.getId(), 0);
    EXPECT_EQ(only.getStatus(), 0);
    EXPECT_TRUE(only.getSoftIdentity().isEmpty());
    EXPECT_TRUE(only.getUrl().isEmpty());
    EXPECT_TRUE(only.getExeDownload().isEmpty());
    EXPECT_TRUE(only.getHint().isEmpty());

    const QDtaRecommend numbers(
        parsed(R"({"id":"12","name":7,"status":3,"soft_identity":"carvo_zip",)"
               R"("url":"https://a/","exe_download":"https://a/x.exe","hint":"快速解压缩"})"));
    EXPECT_EQ(numbers.getId(), 12);
    EXPECT_EQ(numbers.getName(), "7");
    EXPECT_EQ(numbers.getStatus(), 3);
    EXPECT_EQ(numbers.getSoftIdentity(), "carvo_zip");
    EXPECT_EQ(numbers.getUrl(), "https://a/");
    EXPECT_EQ(numbers.getExeDownload(), "https://a/x.exe");
    EXPECT_EQ(numbers.getHint(), QStringLiteral("快速解压缩"));
}

// Fault: an element whose values cannot be converted crashes the strip
// (jsoncpp throws) instead of being left out.
TEST(Record, UnconvertibleElementsAreRefused)
{
    for (const char* text : {R"({"name":["A"]})", R"({"id":"seven"})", R"({"down_mode":{}})",
                             R"({"hint":{"a":1}})", R"("text")", R"(null)", R"([1,2])"}) {
        QDtaRecommend record;
        record.setName("kept");
        EXPECT_FALSE(QDtaRecommend::tryParse(parsed(text), record)) << text;
        EXPECT_EQ(record.getName(), "kept") << text;
    }
    QDtaRecommend record;
    EXPECT_TRUE(QDtaRecommend::tryParse(parsed(R"({"name":"B","soft_identity":"b"})"), record));
    EXPECT_EQ(record.getName(), "B");
}

// Fault: copies that share a parent with the source, or self-assignment
// that clears the record.
TEST(Record, CopiesAreParentlessValues)
{
    QObject owner;
    QDtaRecommend source(&owner);
    source.setName("A");
    source.setSoftIdentity("a");
    source.setDownMode(true);
    source.setId(4);

    const QDtaRecommend copy(source);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.getName(), "A");
    EXPECT_EQ(copy.getSoftIdentity(), "a");
    EXPECT_TRUE(copy.getDownMode());
    EXPECT_EQ(copy.getId(), 4);

    QDtaRecommend& alias = source;
    source = alias;
    EXPECT_EQ(source.getName(), "A");
    EXPECT_EQ(source.getId(), 4);

    QDtaRecommend moved(std::move(source));
    EXPECT_EQ(moved.parent(), nullptr);
    EXPECT_EQ(moved.getName(), "A");
}

} // namespace
