#include "EngineFixture.h"

#include "TestEnv.h"

#include <QDir>

#include <unistd.h>

namespace enginefixture {

namespace {
QString g_helper;
} // namespace

QBrowserApp& engine()
{
    static QBrowserApp app;
    static const bool started = [] {
        // The engine's sandbox cannot run as root; the test (never the
        // product) turns it off then.
        if (::geteuid() == 0) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        const QString data = testenv::root() + QStringLiteral("/engine-data");
        QDir().mkpath(data);
        g_helper = QBrowserApp::helperPath(testenv::binDir());
        app.start(testenv::binDir(), QBrowserApp::createProfileFolder(data));
        return true;
    }();
    Q_UNUSED(started);
    return app;
}

QString helperGiven()
{
    engine();
    return g_helper;
}

} // namespace enginefixture
