/*
 * Parses "url:<address>" link messages and the first-tab command-line argument, keeping everything
 * after the first colon.
 */
#include "QLinkMessage.h"

QLinkMessage QLinkMessage::parse(const QString& text)
{
    QLinkMessage message;
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return message;
    }
    if (text.leftRef(colon).compare(QLatin1String("url"), Qt::CaseInsensitive) != 0) {
        return message;
    }
    message.url = text.mid(colon + 1);
    // "url:" with nothing after it raises the window instead of opening a page.
    message.action = message.url.isEmpty() ? Action::Raise : Action::Open;
    return message;
}

std::optional<QString> QLinkMessage::firstTab(const QStringList& arguments, const QString& startPage)
{
    if (arguments.size() < 2) {
        return startPage;
    }
    const QString& argument = arguments.at(1);
    const int colon = argument.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    return argument.mid(colon + 1);
}
