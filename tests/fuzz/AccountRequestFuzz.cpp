// The account server's reading of a request: the query string and form
// body, JSON bodies, version texts, and the verifiers of the fixed
// parameters (mac code, access token, request tag), over arbitrary bytes.

#include "AccountProtocol.h"
#include "ServerUtil.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is split into three parts: a query, a serial, and whatever bytes remain.
    fuzz::Reader in(data, size);
    const std::string query = in.field();
    const std::string serial = in.field();
    const std::string rest = in.rest();

    const asrv::ParamList params = asrv::parseParams(query, false);
    // Parsing with the flag set is run only to exercise that path; its result is dropped.
    asrv::parseParams(query, true);
    for (const asrv::Param& param : params) {
        fuzz::check(asrv::findParam(params, param.first) != nullptr, "a parsed name is found");
    }
    // A missing parameter reads as an empty string, so each verifier also gets empty input.
    const auto param = [&params](const char* name) {
        const std::string* value = asrv::findParam(params, name);
        return value ? *value : std::string();
    };
    const std::string mac = param("mac_code");
    proto::verifyMacCode(mac);
    std::int64_t time = 0;
    proto::verifyAccessToken(param("accessToken"), mac, &time);
    proto::verifyEkey(param("ekey"));
    asrv::compareVersions(param("version"), param("api_version"));
    asrv::htmlEscape(query);
    asrv::jsString(query);

    // Decoding with the flag off must undo percentEncode exactly, for any bytes.
    fuzz::check(asrv::percentDecode(asrv::percentEncode(query), false) == query, "percent round trip");

    // Values the client builds from any serial pass the server's checks.
    const std::string built = proto::macCodeFromSerial(serial);
    fuzz::check(proto::verifyMacCode(built), "a built mac code verifies");
    // The time depends on the serial's length, so it varies between inputs yet is known here.
    const std::int64_t now = 1700000000 + std::int64_t(serial.size());
    std::int64_t read = 0;
    // The token must verify and give back the same time it was built with.
    fuzz::check(proto::verifyAccessToken(proto::createAccessToken(now, built), built, &read) && read == now,
                "a built access token verifies");
    std::size_t at = 0;
    // The serial's bytes drive createEkey's choices: each call takes the next byte modulo n (byte
    // 65 with n 10 gives 5). Once the bytes run out it gives 0, and n 0 gives 0, which avoids a
    // division by zero.
    const std::string ekey = proto::createEkey([&](unsigned n) {
        const unsigned char c = at < serial.size() ? static_cast<unsigned char>(serial[at++]) : 0;
        return n ? c % n : 0;
    });
    fuzz::check(proto::verifyEkey(ekey), "a built request tag verifies");

    std::string decoded;
    // Only input that decodes is round-tripped, and encoding the decoded bytes must decode back to
    // them.
    if (proto::base64Decode(rest, decoded)) {
        std::string again;
        fuzz::check(proto::base64Decode(proto::base64Encode(decoded), again) && again == decoded,
                    "base64 round trip");
    }
    Json::Value body;
    std::string error;
    // Only a body that parsed is written back out.
    if (asrv::parseJson(rest, body, &error)) {
        asrv::toJson(body);
    }
    return 0;
}
