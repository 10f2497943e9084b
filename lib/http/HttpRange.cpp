/*
 * Builds the Range request for a download resumed at a byte offset and, once the answer is in,
 * sorts its body by status code and by the first byte its Content-Range names. The caller acts on
 * that verdict instead of libcurl guessing from lengths.
 */
#include "HttpRange.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <strings.h>

namespace httprange {

namespace {

const char* skipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return text;
}

// The first byte of a Content-Range value ("bytes 10-19/20"); false when the
// value names none ("bytes */20").
bool rangeStart(const char* value, curl_off_t& start)
{
    if (!value) {
        return false;
    }
    value = skipBlanks(value);
    if (strncasecmp(value, "bytes", 5) != 0) {
        return false;
    }
    value = skipBlanks(value + 5);
    if (!std::isdigit(static_cast<unsigned char>(*value))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long first = std::strtoll(value, &end, 10);
    // The number must end at the dash; a value that overflows long long sets errno and is refused.
    if (errno != 0 || *end != '-') {
        return false;
    }
    start = static_cast<curl_off_t>(first);
    return true;
}

} // namespace

CURLcode requestFrom(CURL* handle, curl_off_t offset)
{
    // A null range clears one left from an earlier request on a reused handle.
    if (offset <= 0) {
        return curl_easy_setopt(handle, CURLOPT_RANGE, static_cast<const char*>(nullptr));
    }
    // libcurl keeps its own copy of the text.
    const std::string range = std::to_string(offset) + "-";
    return curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
}

BodyFit judge(CURL* handle, curl_off_t offset)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
        return BodyFit::StartOver;
    }
    if (status != 206) {
        return BodyFit::NotTheFile;
    }
    curl_header* header = nullptr;
    curl_off_t start = -1;
    // Example with offset 100: "bytes 100-199/200" is Append, "bytes 0-199/200" or no
    // Content-Range header is Mismatch.
    if (curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        !rangeStart(header->value, start) || start != offset) {
        return BodyFit::Mismatch;
    }
    return BodyFit::Append;
}

} // namespace httprange
