// Both ends of the link between the repair tool and the browser: bytes cut
// into messages by QLinkBuffer in arbitrary pieces, each message read by
// QLinkMessage; a framed message arrives as itself.

#include "QLinkBuffer.h"
#include "QLinkMessage.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    // The first byte picks the piece size: a socket hands over any cut.
    const int piece = 1 + in.byte() % 64;
    const std::string stream = in.rest();

    QLinkBuffer whole;
    const QStringList atOnce = whole.append(QByteArray(stream.data(), int(stream.size())));
    QLinkBuffer pieces;
    QStringList inPieces;
    for (std::size_t at = 0; at < stream.size(); at += std::size_t(piece)) {
        const std::size_t n = std::min(std::size_t(piece), stream.size() - at);
        inPieces += pieces.append(QByteArray(stream.data() + at, int(n)));
    }
    fuzz::check(atOnce == inPieces, "the cut of the bytes does not change the messages");
    fuzz::check(whole.pending() == pieces.pending(), "the cut of the bytes does not change what is pending");

    for (const QString& message : atOnce) {
        fuzz::check(!message.isEmpty(), "no empty message");
        const QLinkMessage parsed = QLinkMessage::parse(message);
        if (parsed.action == QLinkMessage::Action::Open) {
            fuzz::check(message.endsWith(parsed.url), "the address is the text after the key");
        }
        QLinkMessage::firstTab({QStringLiteral("Ambrel"), message}, QStringLiteral("about:blank"));

        // The sender's framing brings the same message across.
        QLinkBuffer receiver;
        const QStringList again = receiver.append(QLinkBuffer::frame(message));
        fuzz::check(again.size() == 1, "a framed message is one message");
        QString expected = message;
        expected.replace(QLatin1Char('\r'), QLatin1String("%0D"))
            .replace(QLatin1Char('\n'), QLatin1String("%0A"));
        fuzz::check(again.first() == expected, "a framed message arrives as itself");
        fuzz::check(receiver.pending().isEmpty(), "nothing of a framed message stays pending");
    }
    return 0;
}
