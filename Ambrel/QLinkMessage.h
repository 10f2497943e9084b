#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A text from the repair tool ("url:<address>"), read the way the browser acts
// on it. Only the key before the first ':' decides, compared without regard to
// case; everything after that ':' is the address, untouched.
class QLinkMessage
{
public:
    enum class Action {
        Ignore, // no ':', a ':' in first place, or a key other than "url"
        Raise,  // "url:" with nothing after it: only bring the window forward
        Open,   // open `url` in a new tab and bring the window forward
    };

    static QLinkMessage parse(const QString& text);

    // The address of the first tab from the program's arguments (program name
    // first). Without an argument: `startPage`. With one: the text after its
    // first ':' when that ':' does not stand first, whatever the key before it
    // says (the repair tool always sends "url:"), even when that text is empty.
    // No value (no tab) when the argument has no ':' or starts with one.
    static std::optional<QString> firstTab(const QStringList& arguments, const QString& startPage);

    Action action = Action::Ignore;
    QString url;
};
