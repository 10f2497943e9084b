#include "PageTestSupport.h"
#include "QBrowserApp.h"
#include "QPlayerSchemeHandler.h"
#include "QWebTab.h"

#include "SwfWriter.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using Check = QPlayerSchemeHandler::SwfCheck;

// The header of a CWS file that says it holds `declared` bytes.
QByteArray cwsHeader(quint32 declared)
{
    QByteArray header("CWS\x0a", 4);
    for (int shift = 0; shift < 32; shift += 8) {
        header += char((declared >> shift) & 0xff);
    }
    return header;
}

// A CWS file whose header says `declared` and whose body, compressed, is
// `body`.
QByteArray cws(quint32 declared, const QByteArray& body)
{
    // qCompress puts the length in front of the zlib stream.
    return cwsHeader(declared) + qCompress(body).mid(4);
}

// A compressed body of about `size` bytes that inflates to about a thousand
// times as much: one megabyte of zeros deflated with a full flush, so that
// the piece stands alone, repeated. The stream has no end.
QByteArray inflatingWithoutEnd(int size)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    QByteArray zeros(1 << 20, '\0');
    const auto piece = [&] {
        QByteArray out(64 * 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = uInt(zeros.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        out.resize(out.size() - int(stream.avail_out));
        return out;
    };
    // The first piece carries the stream's header.
    QByteArray body = piece();
    const QByteArray repeated = piece();
    deflateEnd(&stream);
    body.reserve(size + repeated.size());
    while (body.size() < size) {
        body += repeated;
    }
    return body;
}

// Catches a file the player cannot read handed to it (where it would hang or
// show an English panel), and a good file, plain or compressed, refused.
TEST(SwfCheck, TellsPlayableFilesFromMissingEmptyForeignAndDamagedOnes)
{
    swftest::Movie plain;
    swftest::Movie compressed;
    compressed.compressed = true;
    const QByteArray whole = swftest::swf(plain);
    QByteArray wrongLength = whole;
    wrongLength[4] = char(quint8(wrongLength[4]) + 1);
    // The movie's own length in the header, and more data behind it: a
    // little (as some tools write), or a megabyte.
    const QByteArray body = whole.mid(8);
    const quint32 length = quint32(whole.size());
    const struct
    {
        const char* name;
        QByteArray bytes;
        Check expected;
    } cases[] = {
        {"plain.swf", whole, Check::Ok},
        {"compressed.swf", swftest::swf(compressed), Check::Ok},
        {"empty.swf", QByteArray(), Check::Empty},
        {"text.swf", QByteArray("<html>not a movie</html>"), Check::NotSwf},
        {"short.swf", QByteArray("FWS"), Check::NotSwf},
        {"cut.swf", swftest::damaged(plain), Check::Damaged},
        {"truncated.swf", whole.left(whole.size() - 4), Check::Damaged},
        {"longer.swf", wrongLength, Check::Damaged},
        {"little-more.swf", cws(length, body + QByteArray(1000, '\0')), Check::Ok},
        {"much-more.swf", cws(length, body + QByteArray(1 << 20, '\0')), Check::Damaged},
        {"huge.swf", cws(QPlayerSchemeHandler::maxSwfLength() + 1, body), Check::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testenv::root() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(swftest::writeFile(path, c.bytes));
        EXPECT_EQ(QPlayerSchemeHandler::checkSwf(path), c.expected);
        EXPECT_EQ(QPlayerSchemeHandler::checkMessage(c.expected, QStringLiteral("a.swf")).isEmpty(),
                  c.expected == Check::Ok);
    }
    EXPECT_EQ(QPlayerSchemeHandler::checkSwf(testenv::root() + QStringLiteral("/none.swf")), Check::Missing);
}

// Catches web addresses taken over by the player page (only local files are
// the user's own choice) and SWF files missed for the case of their suffix.
TEST(SwfCheck, ThePlayerTakesOverLocalSwfFilesOnly)
{
    const struct
    {
        const char* url;
        bool local;
    } cases[] = {
        {"file:///home/u/a.swf", true},       {"FILE:///home/u/B.SWF", true},
        {"file:///home/u/a.swf.html", false}, {"file:///home/u/a.pdf", false},
        {"http://127.0.0.1/a.swf", false},    {"ambrel://player/swf/a.swf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QPlayerSchemeHandler::isLocalSwf(QUrl(QString::fromLatin1(c.url))), c.local);
    }
}

// The message a player page shows instead of the player; empty for none.
QString shownMessage(pagetest::ShownPage& shown)
{
    return pagetest::runScript(shown.page.get(),
                               QStringLiteral("(document.getElementById('message') || {}).textContent || ''"))
        .toString();
}

// Catches the window frozen while a compressed file is checked: a 16 MB
// file that inflates to 16 GB, whose header says it holds the most a file may
// hold, kept the UI thread busy for seconds. The check now inflates no more
// than the header says, on a worker, and the tab says the file is damaged.
TEST(SwfCheck, ACompressedBombNeitherFreezesTheWindowNorPlays)
{
    pagetest::startEngine();
    ASSERT_TRUE(QBrowserApp::useFlashPlayer(testenv::binDir()));
    const QString name = QStringLiteral("bomb.swf");
    const QString path = testenv::root() + QLatin1Char('/') + name;
    ASSERT_TRUE(swftest::writeFile(path, cwsHeader(QPlayerSchemeHandler::maxSwfLength()) +
                                             inflatingWithoutEnd(16 << 20)));

    // The tab's first player page starts the engine's process for the
    // scheme, which takes the UI thread for a moment of its own; a small
    // damaged file goes first, so that what is measured is the check.
    const QString cut = testenv::root() + QStringLiteral("/cut.swf");
    ASSERT_TRUE(swftest::writeFile(cut, swftest::damaged(swftest::Movie())));
    pagetest::ShownPage shown(QUrl::fromLocalFile(cut).toString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownMessage(shown) ==
                   QPlayerSchemeHandler::checkMessage(Check::Damaged, QStringLiteral("cut.swf"));
        },
        pagetest::kWaitMs));
    // The longest time between two ticks of a timer that wants to run every
    // 10 ms, while the file opens in the tab.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    shown.page->load(QUrl::fromLocalFile(path).toString());
    const QString expected = QPlayerSchemeHandler::checkMessage(Check::Damaged, name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownMessage(shown) == expected; }, pagetest::kWaitMs))
        << shownMessage(shown).toStdString();
    ticker.stop();
    EXPECT_EQ(shown.page->tab()->title(), name);
    RecordProperty("longest_stall_ms", int(longest));
    EXPECT_LT(longest, 200) << "the UI thread stood still for " << longest << " ms";
}

} // namespace
