#include "QPlayerSchemeHandler.h"

#include "SwfWriter.h"
#include "TestEnv.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Check = QPlayerSchemeHandler::SwfCheck;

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

} // namespace
