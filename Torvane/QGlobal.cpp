#include "QGlobal.h"

#include "ProgramInfo.h"
#include "UserPaths.h"

#include <QCoreApplication>
#include <QStandardPaths>

QString QGlobal::s_appKey;
QString QGlobal::s_dataPath;
QString QGlobal::s_imgPath;
QString QGlobal::s_logPath;
QString QGlobal::s_desktopPath;
QString QGlobal::s_appPath;

QGlobal::QGlobal(QObject* parent) : QObject(parent) {}

QGlobal::~QGlobal() = default;

QString QGlobal::dataPathFor(const QString& appDataLocation, const QString& applicationName,
                             const QString& key)
{
    if (key.isEmpty()) {
        return appDataLocation;
    }
    // Only the last component: the same name may also stand earlier in the
    // path, in a user's home folder for instance.
    const int slash = appDataLocation.lastIndexOf(QLatin1Char('/'));
    if (!applicationName.isEmpty() && slash >= 0 && appDataLocation.mid(slash + 1) == applicationName) {
        return appDataLocation.left(slash + 1) + key;
    }
    return appDataLocation + QLatin1Char('/') + key;
}

void QGlobal::init()
{
    s_appKey = QStringLiteral("%1_win").arg(QStringLiteral("torvane"));
    s_dataPath = dataPathFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                             QCoreApplication::applicationName(), s_appKey);
    plat::makePrivateDir(s_dataPath);
    s_imgPath = s_dataPath + QStringLiteral("/img");
    plat::makePrivateDir(s_imgPath);
    s_logPath = s_dataPath + QStringLiteral("/log/");
    plat::makePrivateDir(s_logPath);
    s_desktopPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The files that ship with the product lie beside its binaries, whatever
    // folder the tool was started from.
    s_appPath = plat::moduleDir();
}

const QString& QGlobal::appKey()
{
    return s_appKey;
}

const QString& QGlobal::dataPath()
{
    return s_dataPath;
}

const QString& QGlobal::imgPath()
{
    return s_imgPath;
}

const QString& QGlobal::logPath()
{
    return s_logPath;
}

const QString& QGlobal::desktopPath()
{
    return s_desktopPath;
}

const QString& QGlobal::appPath()
{
    return s_appPath;
}
