#pragma once

#include "IRequest.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The worker pool of the HTTP core. Every build of the core (the repair tool,
// the browser, Vestra) has its own manager, its own workers and its own share
// of libcurl's global state.
class HttpManager : public QObject
{
    Q_OBJECT
public:
    HttpManager();
    ~HttpManager() override;

    // The manager of this build, created on first use (from the main thread).
    static std::unique_ptr<HttpManager>& Instance();

    // Adds `count` workers; a second call without stop() adds more.
    void start(int count);
    // Ends every worker after the queue has been drained; a running transfer
    // is never interrupted.
    void stop();
    // Queues a request and wakes one worker; also while stopped (it then runs
    // after the next start()).
    void addRequest(const std::shared_ptr<HTTP::IRequest>& request);

    // Queues a request once the event loop of `context`'s thread has run, so
    // that whoever called exec() there can still connect to the reply before
    // a worker finishes it. stop() hands over what is still waiting, so no
    // request is lost. Without an event loop on that thread the request is
    // queued at once.
    void addRequestLater(const std::shared_ptr<HTTP::IRequest>& request, QObject* context);

    // CA bundle that verifies the servers' certificates instead of the
    // system store; empty (the default) uses the system store. Tests point it
    // at their private CA.
    static void setCaFile(const QString& path);
    static QString caFile();

    // Number of live managers of this build (libcurl's users).
    static int curlUsers() { return s_curlUsers; }

private:
    void run();
    void handOver();
    static int globalInit();
    static int globalCleanup();

    QList<std::shared_ptr<HTTP::IRequest>> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::unique_ptr<std::thread>> m_threads;
    std::atomic<bool> m_running{false};
    // Requests from addRequestLater() whose hand-over has not run yet.
    QList<std::shared_ptr<HTTP::IRequest>> m_handOver;

    static int s_curlUsers;
};
