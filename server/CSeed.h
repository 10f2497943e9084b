#pragma once

// The seed file: products, update configurations, recommendations, link
// targets and ad clicks, as one JSON object (README, "Account server"). Every
// "${base}" in a URL becomes the server's public base URL.

#include "CAccountStore.h"

#include <string>

namespace asrv {

namespace seed {

// Reads and checks the file; false with the first fault (file, key and why)
// in error. Nothing partial is returned.
bool load(const std::string& path, const std::string& baseUrl, Catalogue& catalogue, std::string& error);
// The same for seed text already in memory.
bool parse(const std::string& text, const std::string& baseUrl, Catalogue& catalogue, std::string& error);

} // namespace seed

} // namespace asrv
