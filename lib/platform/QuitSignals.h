#pragma once

namespace plat {

// Lets SIGTERM and SIGINT end the program the way closing its last window
// does: the signal only wakes the Qt event loop, which then calls
// QCoreApplication::quit(), so the program's normal shut-down path runs. A
// signal that arrives before the event loop runs ends it as soon as it starts.
// Call once, on the main thread, after the application object exists; false
// when the signals could not be taken over.
bool quitOnTerminationSignals();

} // namespace plat
