#pragma once

#include <QtGlobal>

// How much one transfer may bring in. Without a bound, a server (or whoever
// answers in its place) decides how much memory an answer kept in memory
// takes, or how much disk a download fills.
namespace httplimits {

// Bodies kept in memory: web API answers, pictures, QR codes.
constexpr qint64 kReplyBytes = qint64(4) << 20;
// Bodies written to a file: installers and packages.
constexpr qint64 kDownloadBytes = qint64(2) << 30;

} // namespace httplimits
