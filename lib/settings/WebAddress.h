#pragma once

#include <QString>
#include <QUrl>

// What the repair tool's search box and the browser's address field make of
// typed text: an address to open or words to search for. Both programs use
// these rules, so the same text leads to the same page from either field.
// They sit with the settings because the search engine is one of them
// ("default"/"search_host" of app.ini).
namespace webaddr {

// Whether the text, trimmed, names an address rather than words: a scheme
// followed by "//" (or "about:", "data:", "file:"), or a host that has a dot
// or a port, or is "localhost", with nothing after the host but a path, a
// query or a fragment, and no white space; or a local absolute path (which
// may hold blanks, as file names do).
bool isAddress(const QString& text);

// The usual fix-up of a typed address (QUrl::fromUserInput): a bare host
// becomes http://host/, a local path a file: URL; a web address without a
// path gets "/". Text that cannot be an address gives an invalid QUrl, and
// so does a scheme with "//" before what is no URL (a blank in the host):
// no second scheme is put in front of it.
QUrl fixUp(const QString& text);

// The search engine's query for the keyword, taken as it stands:
// https://<host>/s?wd=<its UTF-8 bytes, percent-encoded>.
QString searchUrl(const QString& host, const QString& keyword);

// The search engine's host from the settings.
QString searchHost();

// Where a field that takes both leads: the fixed-up address when the text is
// one, otherwise the search for the text on `host`.
QString navigationTarget(const QString& text, const QString& host);

} // namespace webaddr
