#include "EngineLog.h"

#include <QByteArray>
#include <QtGlobal>

namespace enginelog {

bool requested()
{
    const QByteArray value = qgetenv("AMBREL_ENGINE_LOG");
    return !value.isEmpty() && value != "0";
}

QVector<Switch> switches(bool on)
{
    if (on) {
        return {{QStringLiteral("enable-logging"), QStringLiteral("stderr")},
                {QStringLiteral("v"), QStringLiteral("1")}};
    }
    // Fatal errors only: the engine's processes write errors of their own
    // ("WebGL2 blocklisted") to standard error even without the switch above.
    return {{QStringLiteral("log-level"), QStringLiteral("3")}};
}

} // namespace enginelog
