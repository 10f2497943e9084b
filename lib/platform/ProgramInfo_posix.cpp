#include "ProgramInfo.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace plat {

namespace {

QString withoutWindowsSuffix(const QString& baseName, const char* suffix)
{
    if (baseName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) {
        return baseName.left(baseName.size() - int(qstrlen(suffix)));
    }
    return baseName;
}

// Any address inside this binary will do; dladdr names the object it lies in.
void anchor() {}

} // namespace

QString executableName(const QString& baseName)
{
    return withoutWindowsSuffix(baseName, ".exe");
}

QString libraryName(const QString& baseName)
{
    return QStringLiteral("lib%1.so").arg(withoutWindowsSuffix(baseName, ".dll"));
}

QString executablePath()
{
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) {
        return QString();
    }
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

QString executableDir()
{
    const QString path = executablePath();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

QString moduleDir()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return executableDir();
    }
    const QString file = QFile::decodeName(info.dli_fname);
    // The main program is reported by the name it was started with, which
    // may be relative or bare; /proc/self/exe is exact.
    if (!file.startsWith(QLatin1Char('/')) || QFileInfo(file).canonicalFilePath() == executablePath()) {
        return executableDir();
    }
    return QFileInfo(file).canonicalPath();
}

} // namespace plat
