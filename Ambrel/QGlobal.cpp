/*
 * Keeps the process's folder paths in one function-local static that init() fills and the
 * accessors return by reference; before init() they are empty strings. init() derives the data
 * folder from the platform's application-data location. It then creates that folder and its img
 * and UserData subfolders as private folders.
 */
#include "QGlobal.h"

#include "ProgramInfo.h"
#include "UserPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

struct Folders
{
    QString appKey;
    QString dataPath;
    QString imgPath;
    QString userDataPath;
    QString downloadPath;
    QString appPath;
};

Folders& folders()
{
    static Folders value;
    return value;
}

} // namespace

QString QGlobal::dataPathFor(const QString& appDataLocation, const QString& applicationName,
                             const QString& appKey)
{
    const QString location = QDir::cleanPath(appDataLocation);
    if (appKey.isEmpty()) {
        return location;
    }
    // Example: a location ".../share/Foo" with name "Foo" and key "torvane_win" becomes
    // ".../share/torvane_win". With name "Bar" it becomes ".../share/Foo/torvane_win".
    const int slash = location.lastIndexOf(QLatin1Char('/'));
    if (!applicationName.isEmpty() && slash >= 0 && location.mid(slash + 1) == applicationName) {
        return location.left(slash + 1) + appKey;
    }
    return location + QLatin1Char('/') + appKey;
}

void QGlobal::init()
{
    Folders& f = folders();
    f.appKey = QStringLiteral("%1_win").arg(QStringLiteral("torvane"));
    f.dataPath = dataPathFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                             QCoreApplication::applicationName(), f.appKey);
    plat::makePrivateDir(f.dataPath);
    f.imgPath = f.dataPath + QStringLiteral("/img");
    plat::makePrivateDir(f.imgPath);
    f.userDataPath = f.dataPath + QStringLiteral("/UserData");
    plat::makePrivateDir(f.userDataPath);
    f.downloadPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The download folder is created with ordinary permissions, not as a private folder.
    QDir().mkpath(f.downloadPath);
    f.appPath = plat::executableDir();
}

const QString& QGlobal::appKey()
{
    return folders().appKey;
}

const QString& QGlobal::dataPath()
{
    return folders().dataPath;
}

const QString& QGlobal::imgPath()
{
    return folders().imgPath;
}

const QString& QGlobal::userDataPath()
{
    return folders().userDataPath;
}

const QString& QGlobal::downloadPath()
{
    return folders().downloadPath;
}

const QString& QGlobal::appPath()
{
    return folders().appPath;
}
