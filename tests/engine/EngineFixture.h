#pragma once

#include "QInstallThread.h"
#include "TestEnv.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <Registry.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// What a worker reported during one task, in the order it arrived.
struct TaskLog
{
    QStringList events; // "checking", "progress", "item", "result", "finished"
    QStringList texts;
    QList<int> progress;
    QList<bool> results;
    QList<RepairFailure> failures;
    int finishedCount = 0;
};

// Collects the signals of a worker on the test's thread.
class TaskRecorder : public QObject
{
public:
    explicit TaskRecorder(QInstallThread& worker);
    TaskLog log;
};

// Every test gets a machine root of its own (x64 unless a test says otherwise),
// no regsvr32 program and the stand-in skin.bin registered.
class EngineTest : public ::testing::Test
{
public:
    void SetUp() override;
    void TearDown() override;

    QString machineRoot() const;
    // Folder of the installed players ("x64" or "x86") under the emulated drive.
    QString playerFolder(const QString& arch) const;

    // Writes one registry group of HKLM\SOFTWARE\Macromedia in the view and commits it.
    static void writeGroup(plat::RegistryView view, const QString& group,
                           const std::map<QString, QVariant>& values);
    // A sound registration of the kind in the 32-bit view: a non-empty player
    // file on the emulated drive, the reference version, every flag 0. `tweak`
    // changes values before they are written.
    void registerSoundPlayer(int kind, const std::function<void(std::map<QString, QVariant>&)>& tweak = {});
    // Creates a file with the content (folders included).
    static void makeFile(const QString& path, const QByteArray& content);

    // A worker whose pauses take no time.
    static void makeQuick(QInstallThread& worker);
    // Runs one task to its end and returns what the worker reported.
    static TaskLog runTask(QInstallThread& worker, int mode);

private:
    QTemporaryDir m_dir;
};

// The six check texts, in their order.
QStringList checkTexts();
// The bytes of a file (also of a resource); empty when it cannot be read.
