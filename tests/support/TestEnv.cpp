/*
 * Finds test folders from environment variables, falling back to the system temp folder for the
 * root and to an empty string for the binary and source folders. It also offers whole-file read
 * and write helpers.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <string>

namespace testenv {

namespace {
QString envOr(const char* name, const QString& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset and gets the fallback.
    return value && *value ? QString::fromLocal8Bit(value) : fallback;
}
} // namespace

QString root()
{
    return envOr("TORVANE_TEST_ROOT", QDir::tempPath());
}

QString artifactsDir()
{
    const QString dir = envOr("TORVANE_TEST_ARTIFACTS", root() + "/artifacts");
    // The folder is created on every call, so callers can write into it at once.
    QDir().mkpath(dir);
    return dir;
}

QString binDir()
{
    return envOr("TORVANE_BIN_DIR", QString());
}

QString sourceDir()
{
    return envOr("TORVANE_SOURCE_DIR", QString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace testenv
