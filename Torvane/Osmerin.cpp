// The library's two entry points, the only symbols it exports. The launcher
// resolves them by name; nothing may throw across this boundary.

#include "QMainApplication.h"

#include "QGlobalSettings.h"
#include "QUIScale.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <exception>
#include <string>

#define OSMERIN_EXPORT extern "C" __attribute__((visibility("default")))

OSMERIN_EXPORT void setPluginPath(const std::wstring& dir)
{
    QCoreApplication::addLibraryPath(QString::fromStdWString(dir));
}

OSMERIN_EXPORT int runMain(int argc, char** argv)
{
    try {
        // Before the first window: this build's style sheets load unscaled
        // and its display name defaults to the repair tool's.
        QUIScale::setFlavour(QUIScale::Flavour::RepairTool);
        QGlobalSettings::setFlavour(QGlobalSettings::Flavour::Osmerin);
        // Qt keeps a reference to the count for the application's whole life:
        // it is this parameter, which outlives the application object.
        QMainApplication app(argc, argv);
        return app.run();
    } catch (const std::exception& e) {
        // The log may already be closed when the application object is gone.
        std::fprintf(stderr, "The repair tool stopped on an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "The repair tool stopped on an unknown exception\n");
    }
    return -1;
}
