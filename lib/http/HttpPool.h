#pragma once

#include "HRequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The pooled client's interface: worker threads that run queued requests.
class HTTP_POOL_EXPORT HPool : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(int threads) = 0;
    virtual void close() = 0;
    virtual void addRequest(const std::shared_ptr<HRequest>& request) = 0;
    // A GET (POST) whose result signal goes, queued, to receiver's slot (a
    // SLOT() text): jsonFinished for result type 0, bytesFinished for 1.
    virtual void get(const QString& url, const QObject* receiver, const char* slot, int resultType) = 0;
    virtual void post(const QString& url, const QString& data, const QObject* receiver, const char* slot,
                      int resultType) = 0;
};

// Worker threads over one first-in-first-out queue. close() lets the workers
// drain the queue before they end; requests queued while no worker runs wait
// for the next start(). Each worker keeps one libcurl handle for all its
// requests, so that connections to the same server are reused.
//
// Results for receivers on the pool's thread reach it in batches: waking
// that thread costs more than a short request to a nearby server, so while
// more requests wait in the queue, finished ones are held until kBatchLimit
// of them are ready or the batch delay has passed. A result goes at once
// when the queue is empty.
class HTTP_POOL_EXPORT HttpPool : public HPool
{
    Q_OBJECT

public:
    explicit HttpPool(QObject* parent = nullptr);
    ~HttpPool() override;

    // Adds that many workers (a second start adds more).
    void start(int threads) override;
    // Returns once every request queued before it has run and the workers have
    // ended. Without workers it returns at once and leaves the queue alone.
    void close() override;
    void addRequest(const std::shared_ptr<HRequest>& request) override;
    void get(const QString& url, const QObject* receiver, const char* slot, int resultType) override;
    void post(const QString& url, const QString& data, const QObject* receiver, const char* slot,
              int resultType) override;

    int workerCount() const;
    int queuedCount() const;

    // The longest a finished result waits for others to share its queued
    // call while more requests are queued.
    void setBatchDelay(std::chrono::microseconds delay);

    static constexpr int kBatchLimit = 64;

private:
    void run();
    void queue(const std::shared_ptr<HRequest>& request, const QObject* receiver, const char* slot);
    // Index of the method that a SLOT()/SIGNAL() text names in the receiver's
    // class, -1 when there is none.
    int slotIndex(const QObject* receiver, const char* slot);
    static void execute(HRequest& request, HRequest::WorkerHandle& handle);
    // Hands a finished request whose result the pool's thread emits to that
    // thread: one queued call carries every request that finished before it
    // ran, instead of one queued signal (and wake-up) per request.
    void deliverLater(const std::shared_ptr<HRequest>& request);
    // Queues the call that delivers the held results; m_finishedMutex held.
    void queueDelivery();
    void deliverFinished();
    // The thread that sends a held batch on when its delay is up.
    void runFlusher();
    void stopFlusher();

    QList<std::shared_ptr<HRequest>> m_requests;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::unique_ptr<std::thread>> m_threads;
    std::atomic<bool> m_running{false};
    std::mutex m_finishedMutex;
    QList<std::shared_ptr<HRequest>> m_finished;
    bool m_deliveryQueued = false;
    // Under m_finishedMutex: whether held results wait for the flusher, and
    // until when.
    bool m_flushArmed = false;
    std::chrono::steady_clock::time_point m_flushDeadline;
    std::chrono::microseconds m_batchDelay{2000};
    bool m_flusherRunning = false;
    std::condition_variable m_flushCondition;
    std::thread m_flusher;
    std::mutex m_slotMutex;
    QHash<QPair<const QMetaObject*, QByteArray>, int> m_slots;
};
