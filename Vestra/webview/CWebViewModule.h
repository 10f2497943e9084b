#pragma once

// What libVestra.so and its web-engine module agree on. The module
// (libVestraWebEngine.so, built from webengine/) holds the Qt WebEngine
// backend of the web views; libVestra.so loads it from its own folder when
// the first view is made (CWebViewLibrary.cpp), so that a program that never
// shows a web page never maps the engine. Both come from one build; the
// interface version keeps a module of another build from being used.

class CWebViewBackend;

namespace webviewmodule {

// The module's base name; plat::libraryName gives its file name.
inline constexpr char kBaseName[] = "VestraWebEngine";

// The module's one export: an extern "C" function of type Factory.
inline constexpr char kFactoryName[] = "vestraCreateWebViewBackend";

// Raised whenever Factory, LogFunction, CWebViewBackend or QWebViewPeer
// change.
inline constexpr int kInterfaceVersion = 1;

enum class LogLevel : int { Error = 1, Warning = 2 };

// Writes one line to libVestra.so's log: the module holds no logger of its own.
using LogFunction = void (*)(LogLevel level, const wchar_t* message);

// A new backend, owned by the caller; null when the module was built for
// another interface version. `log` outlives the backend and its pages.
using Factory = CWebViewBackend* (*)(int interfaceVersion, LogFunction log);

} // namespace webviewmodule
