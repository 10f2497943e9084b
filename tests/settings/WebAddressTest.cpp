// What the search box and the address field make of typed text: an address,
// fixed up as a browser does it, or words for the search engine.

#include "QGlobalSettings.h"
#include "WebAddress.h"

#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("search.example");

QString search(const char* encoded)
{
    return QStringLiteral("https://search.example/s?wd=") + QLatin1String(encoded);
}

// Catches addresses taken for words (the page searches for
// "http://127.0.0.1:8765/page2.html" or opens nothing for "example.com"),
// words taken for addresses (a tab on http://flash/), and fix-ups that lose a
// port, a path or a query, or leave a bare host without its "/".
TEST(WebAddress, AddressesOpenAndWordsAreSearched)
{
    const struct
    {
        QString text;
        bool address;
        QString target;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:8765/page2.html"), true,
         QStringLiteral("http://127.0.0.1:8765/page2.html")},
        {QStringLiteral("https://www.example.com/a?b=c#d"), true,
         QStringLiteral("https://www.example.com/a?b=c#d")},
        {QStringLiteral("HTTP://Example.COM"), true, QStringLiteral("http://example.com/")},
        {QStringLiteral("example.com"), true, QStringLiteral("http://example.com/")},
        {QStringLiteral("www.example.com"), true, QStringLiteral("http://www.example.com/")},
        {QStringLiteral("  www.example.com/x?q=1  "), true, QStringLiteral("http://www.example.com/x?q=1")},
        {QStringLiteral("example.com."), true, QStringLiteral("http://example.com./")},
        {QStringLiteral("localhost:8765"), true, QStringLiteral("http://localhost:8765/")},
        {QStringLiteral("localhost"), true, QStringLiteral("http://localhost/")},
        {QStringLiteral("127.0.0.1:8765/"), true, QStringLiteral("http://127.0.0.1:8765/")},
        {QStringLiteral("127.0.0.1"), true, QStringLiteral("http://127.0.0.1/")},
        {QStringLiteral("[::1]:8765/x"), true, QStringLiteral("http://[::1]:8765/x")},
        {QStringLiteral("flash-games.example:8080"), true,
         QStringLiteral("http://flash-games.example:8080/")},
        {QStringLiteral("about:blank"), true, QStringLiteral("about:blank")},
        {QStringLiteral("file:///tmp/a.swf"), true, QStringLiteral("file:///tmp/a.swf")},
        {QStringLiteral("/tmp/my games/a.swf"), true, QStringLiteral("file:///tmp/my%20games/a.swf")},
        {QStringLiteral("ftp://files.example/"), true, QStringLiteral("ftp://files.example/")},
        {QString(), false, search("")},
        {QStringLiteral(" "), false, search("%20")},
        {QStringLiteral("flash"), false, search("flash")},
        {QStringLiteral("flash games"), false, search("flash%20games")},
        {QStringLiteral("example.com is down"), false, search("example.com%20is%20down")},
        {QStringLiteral("中文"), false, search("%E4%B8%AD%E6%96%87")},
        {QStringLiteral("3.14"), false, search("3.14")},
        {QStringLiteral("v1.0"), false, search("v1.0")},
        {QStringLiteral("1.2.3.400"), false, search("1.2.3.400")},
        {QStringLiteral("example.com:99999"), false, search("example.com%3A99999")},
        {QStringLiteral("example.com:"), false, search("example.com%3A")},
        {QStringLiteral("a..b"), false, search("a..b")},
        {QStringLiteral("-a.com"), false, search("-a.com")},
        {QStringLiteral("user@example.com"), false, search("user%40example.com")},
        {QStringLiteral("a&b=c#d"), false, search("a%26b%3Dc%23d")},
        {QStringLiteral("c++:tips"), false, search("c%2B%2B%3Atips")},
        {QStringLiteral("http:"), false, search("http%3A")},
        {QStringLiteral("http://"), false, search("http%3A%2F%2F")},
        {QStringLiteral("ht!tp:// <b>%%zz"), false, search("ht%21tp%3A%2F%2F%20%3Cb%3E%25%25zz")},
        {QStringLiteral("javascript:alert(1)"), false, search("javascript%3Aalert%281%29")},
    };
    for (const auto& c : cases) {
        const std::string text = c.text.toStdString();
        EXPECT_EQ(webaddr::isAddress(c.text), c.address) << text;
        EXPECT_EQ(webaddr::navigationTarget(c.text, kHost), c.target) << text;
    }
}

// Catches a fix-up that differs from the browser's usual one (scheme, host,
// local files) or makes something of text that cannot be an address (a
// blank in the host turned the scheme into a host: http://http//…).
TEST(WebAddress, FixUpOfTypedAddresses)
{
    const struct
    {
        QString text;
        QString url; // empty: no address
    } cases[] = {
        {QStringLiteral("example.com"), QStringLiteral("http://example.com/")},
        {QStringLiteral(" localhost:8765 "), QStringLiteral("http://localhost:8765/")},
        {QStringLiteral("flash"), QStringLiteral("http://flash/")},
        {QStringLiteral("ftp.example.com"), QStringLiteral("ftp://ftp.example.com")},
        {QStringLiteral("www.Example.com/x?q=1 2"), QStringLiteral("http://www.example.com/x?q=1%202")},
        {QStringLiteral("/home/user/a b.swf"), QStringLiteral("file:///home/user/a%20b.swf")},
        {QStringLiteral("https://example.com"), QStringLiteral("https://example.com/")},
        {QStringLiteral("https://example.com/a%2Fb"), QStringLiteral("https://example.com/a%2Fb")},
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("ht!tp:// <b>%%zz"), QString()},
        {QStringLiteral("http://exa mple.com/"), QString()},
        {QStringLiteral("https://a\tb/"), QString()},
    };
    for (const auto& c : cases) {
        const QUrl url = webaddr::fixUp(c.text);
        EXPECT_EQ(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), c.url)
            << c.text.toStdString();
    }
}

// Catches a search host other than the one app.ini names, or no default.
TEST(WebAddress, SearchHostComesFromTheSettings)
{
    EXPECT_EQ(webaddr::searchHost(), QStringLiteral("www.baidu.com"));
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"), kHost);
    EXPECT_EQ(webaddr::searchHost(), kHost);
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"),
                              QStringLiteral("www.baidu.com"));
}

} // namespace
