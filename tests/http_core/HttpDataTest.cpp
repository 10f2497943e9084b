// Pure parts of the HTTP core: header parsing, the request's address rule,
// the reply's state hook.

#include "HttpHeaders.h"
#include "HttpReply.h"
#include "HttpRequest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HeaderCase
{
    const char* name;
    QByteArray raw;
    std::vector<std::pair<QString, QString>> expected; // looked-up name -> value
    int count;
};

class HeaderParse : public ::testing::TestWithParam<HeaderCase>
{
};

// Catches: names compared with their case (HTTP/2 servers send lower case),
// values cut at a later ':' (URLs, times), repeated headers keeping the
// first value instead of the last, status lines or bare pieces taken as
// headers.
TEST_P(HeaderParse, FillsTheMapAsReceived)
{
    const HeaderCase& c = GetParam();
    HttpHeaders headers;
    headers.parse(c.raw);
    EXPECT_EQ(headers.count(), c.count);
    for (const auto& [name, value] : c.expected) {
        EXPECT_TRUE(headers.contains(name)) << name.toStdString();
        EXPECT_EQ(headers.value(name), value) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderParse,
    ::testing::Values(
        HeaderCase{"StatusLineAndOneHeader",
                   "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\n\r\n",
                   {{"Content-Type", "image/x-icon"},
                    {"content-type", "image/x-icon"},
                    {"CONTENT-TYPE", "image/x-icon"},
                    {"cOnTeNt-TyPe", "image/x-icon"}},
                   1},
        HeaderCase{
            "FirstColonSplits",
            "HTTP/1.1 302 Found\r\nLocation: http://host:8080/a:b\r\nDate: Mon, 01 Jan 2024 10:11:12 GMT\r\n",
            {{"location", "http://host:8080/a:b"}, {"Date", "Mon, 01 Jan 2024 10:11:12 GMT"}},
            2},
        HeaderCase{"BlanksAroundColonAndAtTheEnds",
                   "  X-Name  :   some value   \r\n",
                   {{"x-name", "some value"}},
                   1},
        HeaderCase{"RepeatedNameKeepsTheLastValue",
                   "HTTP/1.1 301 Moved\r\nSet-Cookie: a=1\r\nLocation: /b\r\n\r\nHTTP/1.1 200 OK\r\n"
                   "set-cookie: b=2\r\nX-Only-Last: yes\r\n\r\n",
                   {{"Set-Cookie", "b=2"}, {"location", "/b"}, {"x-only-last", "yes"}},
                   3},
        HeaderCase{"PiecesWithoutColonOrStartingWithColonSkipped",
                   "HTTP/2 200\r\nno colon here\r\n: starts with colon\r\n:path: /x\r\nok: 1\r\n\r\n",
                   {{"ok", "1"}},
                   1},
        HeaderCase{"EmptyValueKept", "X-Empty:\r\n", {{"x-empty", ""}}, 1}, HeaderCase{"NoBytes", "", {}, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& testInfo) { return std::string(testInfo.param.name); });

// Catches: a missing header answering something other than the empty text.
TEST(HeaderLookup, AbsentNameGivesEmptyText)
{
    HttpHeaders headers;
    headers.parse("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n");
    EXPECT_FALSE(headers.contains("Content-Type"));
    EXPECT_TRUE(headers.value("Content-Type").isEmpty());
}

struct UrlCase
{
    const char* name;
    QString url;
    std::vector<std::pair<QString, QString>> params;
    std::string expected;
};

class UrlRule : public ::testing::TestWithParam<UrlCase>
{
};

// Catches: a second '?' on an address that already has a query, a missing
// '&' before the parameters, a doubled separator after a trailing '?', a
// separator added without parameters, parameters put behind a "#fragment"
// (never sent), and parameters that are not percent-encoded as UTF-8.
TEST_P(UrlRule, JoinsAddressAndParameters)
{
    const UrlCase& c = GetParam();
    HttpRequest request;
    request.setUrl(c.url);
    for (const auto& [name, value] : c.params) {
        request.appendParam(name, value);
    }
    EXPECT_EQ(request.url(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRule,
    ::testing::Values(
        UrlCase{"NoParamsLeaveTheAddressAlone", "http://h/p", {}, "http://h/p"},
        UrlCase{"NoQueryWithParams", "http://h/p", {{"a", "1"}, {"b", "2"}}, "http://h/p?a=1&b=2"},
        UrlCase{"QueryGainsAmpersand", "http://h/p?x=1", {{"a", "1"}}, "http://h/p?x=1&a=1"},
        UrlCase{"QueryWithoutParamsLeftAlone", "http://h/p?x=1", {}, "http://h/p?x=1"},
        UrlCase{"ParamsGoBeforeTheFragment", "http://h/p#top", {{"a", "1"}}, "http://h/p?a=1#top"},
        UrlCase{"ParamsJoinTheQueryBeforeTheFragment",
                "http://h/p?x=1#top",
                {{"a", "1"}},
                "http://h/p?x=1&a=1#top"},
        UrlCase{"QuestionMarkInTheFragmentIsNoQuery", "http://h/p#a?b", {{"a", "1"}}, "http://h/p?a=1#a?b"},
        UrlCase{"FragmentWithoutParamsLeftAlone", "http://h/p#top", {}, "http://h/p#top"},
        UrlCase{"TrailingQuestionMarkGainsNothing", "http://h/p?", {{"a", "1"}}, "http://h/p?a=1"},
        UrlCase{"BlankAndMarksPercentEncoded",
                "http://h/p",
                {{"a", "x y"}, {"b", "&"}, {"k e", "-._~"}},
                "http://h/p?a=x%20y&b=%26&k%20e=-._~"},
        UrlCase{"Utf8Encoded", "http://h/p", {{"q", QString::fromUtf8("中")}}, "http://h/p?q=%E4%B8%AD"},
        UrlCase{"EmptyNameIgnored", "http://h/p", {{"", "x"}, {"a", ""}}, "http://h/p?a="}),
    [](const ::testing::TestParamInfo<UrlCase>& testInfo) { return std::string(testInfo.param.name); });

// Catches: the state hook announcing values it has no signal for, or
// announcing the wrong one.
TEST(ReplyState, AnnouncesPauseResumeStopOnly)
{
    const struct
    {
        int state;
        int pauses;
        int resumes;
        int stops;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}, {7, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        HttpReply reply;
        QSignalSpy pause(&reply, &HttpReply::pause);
        QSignalSpy resume(&reply, &HttpReply::resume);
        QSignalSpy stopped(&reply, &HttpReply::stopped);
        reply.setState(c.state);
        EXPECT_EQ(reply.state(), c.state);
        EXPECT_EQ(pause.count(), c.pauses) << c.state;
        EXPECT_EQ(resume.count(), c.resumes) << c.state;
        EXPECT_EQ(stopped.count(), c.stops) << c.state;
    }
}

// Catches: a kind outside 0..7 that transfers anything, leaves its reply
// unfinished or puts a code into it.
TEST(RequestKinds, UnknownKindsFinishWithoutTransfer)
{
    for (int kind : {-1, 8, 100}) {
        HttpRequest request;
        request.setUrl("http://127.0.0.1:9/");
        ReplyPtr reply = request.exec(kind, 0);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->isFinished()) << kind;
        EXPECT_EQ(reply->errorCode(), 0) << kind;
        EXPECT_EQ(reply->statusCode(), 0) << kind;
    }
}

} // namespace
