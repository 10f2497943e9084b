#pragma once

// Stand-ins for what the recommendation classes ask of the world: the
// account web API's requests and the program starter.

#include "QAppImpl.h"

#include "JsonUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace recommendtest {

// What the fake launchers of one test saw; shared with every launcher the
// factory makes.
struct LaunchRecord
{
    std::mutex mutex;
    std::condition_variable changed;
    QStringList launches;
    std::vector<QStringList> runs; // program first, then its arguments
    // Per run: the installer's bytes and whether it could be executed, read
    // when it was started (the program, or pkexec's first argument).
    std::vector<QByteArray> runBytes;
    std::vector<bool> runExecutable;
    // Called at the start of every run, before the installer is read.
    std::function<void()> beforeRun;
    bool blockRuns = false;        // run() waits for cancel()
    int cancelled = 0;
};

class FakeLauncher : public CAppLauncher
{
public:
    explicit FakeLauncher(std::shared_ptr<LaunchRecord> record) : m_record(std::move(record)) {}

    bool launch(const QString& program) override
    {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        m_record->launches.append(program);
        return true;
    }

    bool run(const QString& program, const QStringList& arguments) override
    {
        std::unique_lock<std::mutex> lock(m_record->mutex);
        if (m_record->beforeRun) {
            m_record->beforeRun();
        }
        const QString installer = arguments.size() > 1 ? arguments.first() : program;
        QFile file(installer);
        m_record->runBytes.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        m_record->runExecutable.push_back(QFileInfo(installer).isExecutable());
        m_record->runs.push_back(QStringList{program} + arguments);
        m_record->changed.notify_all();
        m_record->changed.wait(lock, [this] { return !m_record->blockRuns || m_cancel; });
        return true;
    }

    void cancel() override
    {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        m_cancel = true;
        ++m_record->cancelled;
        m_record->changed.notify_all();
    }

private:
    std::shared_ptr<LaunchRecord> m_record;
    bool m_cancel = false;
};

// Calls the receiver's slot, named by its signature text, through the event
// loop, the way the account client delivers replies.
inline void replyTo(QObject* receiver, const char* slot, bool ok, const Json::Value& data, const QString& msg)
{
    QByteArray name(slot + 1);
    name.truncate(name.indexOf('('));
    QMetaObject::invokeMethod(receiver, name.constData(), Qt::QueuedConnection, Q_ARG(bool, ok),
                              Q_ARG(QValue, data), Q_ARG(QString, msg));
}

// One request the fake API received.
struct Query
{
    std::map<QString, QString> params;
    QPointer<QObject> receiver;
    QByteArray slot;
};

} // namespace recommendtest
