/*
 * Keeps COM server registrations in an append-only UTF-8 text file below the machine root, one
 * path per line, and can hand each path to an external program named by an environment variable.
 * registeredServers reads the same file back.
 */
#include "RegSvr.h"

#include "MachineRoot.h"
#include "Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plat {

QString serverRegistrationFile()
{
    return machineRoot() + "/registry/com_servers.txt";
}

bool registerServer(const QString& path)
{
    // A line feed inside the path would split one record into two.
    if (path.isEmpty() || path.contains('\n') || path.contains('\r')) {
        return false;
    }
    const QString record = serverRegistrationFile();
    // Checked before mkpath, so no folder is created through a link that leads outside.
    if (!staysInsideMachineRoot(record)) {
        return false;
    }
    QDir().mkpath(QFileInfo(record).absolutePath());
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    const QByteArray line = path.toUtf8() + '\n';
    // A short write or a failed flush counts as failure, and the program is then not started.
    if (file.write(line) != line.size() || !file.flush()) {
        return false;
    }
    file.close();

    const QString program = qEnvironmentVariable("TORVANE_REGSVR_PROGRAM");
    if (program.isEmpty()) {
        return true;
    }
    return startDetached(program, {QStringLiteral("/s"), path});
}

QStringList registeredServers()
{
    QFile file(serverRegistrationFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList servers;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Empty pieces, such as the one after the final line feed, are skipped.
        if (!line.isEmpty()) {
            servers << QString::fromUtf8(line);
        }
    }
    return servers;
}

} // namespace plat
