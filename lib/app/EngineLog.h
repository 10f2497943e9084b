#pragma once

#include <QString>
#include <QVector>

// The web engine's own log: Chromium's lines and what pages write to their
// console ("WebGL blocklisted", "The AudioContext was not allowed to
// start"). None of it is for the user of the product, and it names the
// addresses visited, so it stays off the terminal unless AMBREL_ENGINE_LOG
// asks for it. Ambrel and the login pages' web view both follow it.
namespace enginelog {

// True when AMBREL_ENGINE_LOG is set to anything but "0".
bool requested();

struct Switch
{
    QString name;
    QString value;
};

// The engine's switches for its log, on or off.
QVector<Switch> switches(bool on);

} // namespace enginelog
