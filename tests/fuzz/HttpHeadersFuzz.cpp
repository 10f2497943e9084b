// HttpHeaders over arbitrary raw header bytes: every name that a parse kept
// is found under any ASCII case.

#include "HttpHeaders.h"

#include "FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Reader in(data, size);
    // The first line of the input up to '\n' is the name to look up. Everything after it is the
    // raw header bytes.
    const std::string name = in.field('\n');
    const std::string raw = in.rest();

    HttpHeaders headers;
    headers.parse(QByteArray(raw.data(), int(raw.size())));
    // Parsing the same bytes a second time runs parse on a map that is already filled.
    headers.parse(QByteArray(raw.data(), int(raw.size())));
    const QString wanted = QString::fromUtf8(name.data(), int(name.size()));
    const bool has = headers.contains(wanted);
    headers.value(wanted);
    // Only names whose bytes are all in 1..0x7e are compared after toUpper, because the promise
    // covers ASCII case only. For example, "etag" must give the same answer as "ETAG".
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c > 0 && c < 0x7f; });
    if (ascii) {
        fuzz::check(has == headers.contains(wanted.toUpper()), "lookup ignores ASCII case");
    }
    for (const char* common : {"Content-Type", "content-length", "LOCATION", "Set-Cookie", "ETag"}) {
        headers.value(QString::fromLatin1(common));
    }
    fuzz::check(headers.count() >= 0, "count is a size");
    return 0;
}
