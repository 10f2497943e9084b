#pragma once

#include "QBrowserApp.h"

#include <QString>

// The web engine of this test process, started once by the browser's own
// start-up code with the program folder of the built deliverables, so that
// its helper is the built Pellora.
namespace enginefixture {

// Starts the engine on first use; later calls return the same application.
QBrowserApp& engine();

// The helper program that the engine was given (empty when it had none).
QString helperGiven();

} // namespace enginefixture
