/*
 * Finds the folder that stands in for the emulated machine and checks whether a write to a path
 * would stay inside it. machineRoot takes the folder from the environment or the data home, and
 * systemDrivePath puts drive/ below it. staysInsideMachineRoot runs both the root and the target
 * through resolveForWrite, then compares the resolved forms as path prefixes, so a link is judged
 * by where it leads.
 */
#include "MachineRoot.h"

#include "UserPaths.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// What the kernel would reach through `path`: the longest existing leading
// part resolved with every link followed, plus the missing rest as written.
// Nothing when the existing part cannot be resolved or the missing rest has a
// "..", which only the folders to be made could give a meaning.
std::optional<std::string> resolveForWrite(const std::string& given)
{
    std::string absolute = given;
    if (absolute.empty()) {
        return std::nullopt;
    }
    // A relative path is taken against the current working directory.
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            return std::nullopt;
        }
        absolute = std::string(cwd) + "/" + absolute;
    }
    // Empty and "." pieces are dropped here, but ".." is kept so that realpath can resolve it
    // inside the existing part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        std::string piece = absolute.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            parts.push_back(std::move(piece));
        }
        start = end + 1;
    }
    // Tries the longest prefix first. For /home/u/new/f.txt where only /home/u exists, prefixes of
    // 4 and 3 parts fail lstat, 2 parts succeeds, and "new/f.txt" is appended to its resolved
    // form. A count of 0 gives "/".
    for (size_t existing = parts.size() + 1; existing-- > 0;) {
        std::string prefix;
        for (size_t i = 0; i < existing; ++i) {
            prefix += "/" + parts[i];
        }
        if (prefix.empty()) {
            prefix = "/";
        }
        struct stat info
        {
        };
        // lstat also finds a dangling link, so the loop stops there and realpath's failure rejects
        // the path.
        if (::lstat(prefix.c_str(), &info) != 0) {
            continue;
        }
        char resolved[PATH_MAX];
        if (!::realpath(prefix.c_str(), resolved)) {
            return std::nullopt;
        }
        std::string result = resolved;
        for (size_t i = existing; i < parts.size(); ++i) {
            if (parts[i] == "..") {
                return std::nullopt;
            }
            // Avoids a double slash when the resolved prefix is "/".
            result += (result == "/" ? "" : "/") + parts[i];
        }
        return result;
    }
    return std::nullopt;
}

} // namespace

QString machineRoot()
{
    const QString configured = qEnvironmentVariable("TORVANE_MACHINE_ROOT");
    if (!configured.isEmpty()) {
        return configured;
    }
    return dataHome() + "/torvane_machine";
}

QString systemDrivePath()
{
    return machineRoot() + "/drive/";
}

bool staysInsideMachineRoot(const QString& path, QString* error)
{
    const auto fail = [error](const QString& cause) {
        if (error) {
            *error = cause;
        }
        return false;
    };
    // The root goes through the same resolution, so a root that is itself a link, or does not
    // exist yet, is compared in the same form as the target.
    const std::optional<std::string> root = resolveForWrite(QFile::encodeName(machineRoot()).toStdString());
    if (!root) {
        return fail(QStringLiteral("cannot resolve the machine root %1").arg(machineRoot()));
    }
    const std::optional<std::string> target = resolveForWrite(QFile::encodeName(path).toStdString());
    if (!target) {
        return fail(QStringLiteral("cannot resolve %1 (a dangling link or an unreadable folder)").arg(path));
    }
    // Matching root plus "/" keeps /m/rootx from counting as inside /m/root.
    const bool inside =
        *root == "/" || *target == *root || target->compare(0, root->size() + 1, *root + "/") == 0;
    if (!inside) {
        return fail(QStringLiteral("%1 leads outside the machine root, to %2")
                        .arg(path, QFile::decodeName(QByteArray::fromStdString(*target))));
    }
    return true;
}

} // namespace plat
