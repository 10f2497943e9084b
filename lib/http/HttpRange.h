#pragma once

#include <curl/curl.h>

// Resumable downloads: a download asks for the bytes past what its file
// already holds, and only the answer decides what the body is. libcurl's own
// resume takes a 200 whose body is as long as the file for "already complete"
// and keeps stale bytes; these helpers leave that decision to the caller.
namespace httprange {

// What the body of the answer means for a file that holds `offset` bytes.
enum class BodyFit {
    Append,    // 206 for exactly the bytes from `offset` on
    StartOver, // 200: the whole resource, which replaces the file from byte 0
    Mismatch,  // 206 for other bytes than those asked for
    NotTheFile // any other status: an error page or the like, kept out of the file
};

// Asks for the bytes from `offset` on; nothing is asked when it is 0.
CURLcode requestFrom(CURL* handle, curl_off_t offset);

// Judges the answer of the transfer running on `handle`; call it from the
// write callback or once the transfer has ended.
BodyFit judge(CURL* handle, curl_off_t offset);

} // namespace httprange
