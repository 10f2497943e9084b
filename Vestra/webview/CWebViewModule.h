#pragma once

// What libVestra.so and its web-engine module agree on. The module
// (libVestraWebEngine.so, built from webengine/) holds the Qt WebEngine
// backend of the web views; libVestra.so loads it from its own folder when
// the first view is made (CWebViewLibrary.cpp), so that a program that never
// shows a web page never maps the engine. Both come from one build; the
// interface version keeps a module of another build from being used.

class CWebViewBackend;
class QString;

namespace webviewmodule {

// The module's base name; plat::libraryName gives its file name.
inline constexpr char kBaseName[] = "VestraWebEngine";

// The module's one export: an extern "C" function of type Factory.
inline constexpr char kFactoryName[] = "vestraCreateWebViewBackend";

// Raised whenever Factory, Host, CWebViewBackend or QWebViewPeer change.
inline constexpr int kInterfaceVersion = 2;

enum class LogLevel : int { Error = 1, Warning = 2 };

// What libVestra.so lends the module: the module holds no logger and no
// settings of its own.
struct Host
{
    // Writes one line to libVestra.so's log.
    void (*log)(LogLevel level, const wchar_t* message);
    // The CA file that the account client's HTTPS requests trust besides the
    // system's ("service/ca_file"), read anew at each certificate error;
    // empty when none is set.
    QString (*trustedCaFile)();
    // The language of the login dialogs as a BCP 47 tag ("zh-CN"), in which
    // the engine's own pages (load errors) are shown.
    QString (*pageLanguage)();
};

// A new backend, owned by the caller; null when the module was built for
// another interface version. `host` outlives the backend and its pages.
// The version comes first in every version of this type, so that either
// side of another build refuses the other.
using Factory = CWebViewBackend* (*)(int interfaceVersion, const Host* host);

} // namespace webviewmodule
