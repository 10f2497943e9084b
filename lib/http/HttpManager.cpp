/*
 * Runs HTTP::IRequest objects on worker threads that take them first-in-first-out from one queue
 * under one mutex and condition variable, and keeps a count of live managers that decides when
 * libcurl's global state is set up and torn down. addRequestLater() parks requests in m_handOver
 * until handOver() runs on the context's thread, and stop() hands those over before telling the
 * workers to end. The CA bundle path is process-wide, outside any manager, behind its own lock.
 */
#include "HttpManager.h"
#include "HttpReply.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>

#include <curl/curl.h>

// Live managers of this build: the first one's globalInit() sets libcurl up and the last one's
// globalCleanup() tears it down.
int HttpManager::s_curlUsers = 0;

namespace {

// Function-local statics are built on first use, so setCaFile() and caFile() work before any
// manager exists.
std::mutex& caFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& caFileValue()
{
    static QString value;
    return value;
}

} // namespace

HttpManager::HttpManager() : QObject(nullptr)
{
    globalInit();
}

HttpManager::~HttpManager()
{
    // A std::thread that is still joinable ends the process when destroyed;
    // an owner that forgot stop() gets the orderly stop instead.
    if (!m_threads.empty()) {
        stop();
    }
    globalCleanup();
}

std::unique_ptr<HttpManager>& HttpManager::Instance()
{
    static std::unique_ptr<HttpManager> instance;
    if (!instance) {
        instance = std::make_unique<HttpManager>();
    }
    return instance;
}

void HttpManager::start(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
    }
    for (int i = 0; i < count; ++i) {
        m_threads.push_back(std::make_unique<std::thread>(&HttpManager::run, this));
    }
}

void HttpManager::stop()
{
    // Parked requests join the queue before the flag drops; workers return only on an empty queue,
    // so they run these too.
    handOver();
    {
        // Changed under the lock: a worker that has just seen an empty queue
        // is either before its check (and sees the flag) or already waiting
        // (and gets the wake-up below); it cannot miss both.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_condition.notify_all();
    for (auto& thread : m_threads) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    m_threads.clear();
}

void HttpManager::addRequest(const std::shared_ptr<HTTP::IRequest>& request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.append(request);
    }
    m_condition.notify_one();
}

void HttpManager::addRequestLater(const std::shared_ptr<HTTP::IRequest>& request, QObject* context)
{
    QThread* thread = context ? context->thread() : nullptr;
    // Without an event dispatcher the queued call below would never run and the request would stay
    // parked.
    if (!thread || !thread->eventDispatcher()) {
        addRequest(request);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handOver.append(request);
    }
    // One queued call per request, but the first to run moves every parked request; later calls
    // find the list empty and do nothing.
    QMetaObject::invokeMethod(
        context, [this] { handOver(); }, Qt::QueuedConnection);
}

void HttpManager::handOver()
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_handOver.isEmpty()) {
            m_queue.append(m_handOver);
            m_handOver.clear();
            added = true;
        }
    }
    if (added) {
        // Several requests may have moved at once, so every worker is woken.
        m_condition.notify_all();
    }
}

void HttpManager::run()
{
    for (;;) {
        std::shared_ptr<HTTP::IRequest> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_queue.isEmpty() || !m_running; });
            // The wait ends with an empty queue only after stop() cleared m_running, so a stopping
            // worker still takes whatever is queued first.
            if (m_queue.isEmpty()) {
                return;
            }
            request = m_queue.takeFirst();
        }
        // The outcome travels in the request's reply.
        request->perform();
    }
}

void HttpManager::setCaFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(caFileMutex());
    caFileValue() = path;
}

QString HttpManager::caFile()
{
    std::lock_guard<std::mutex> lock(caFileMutex());
    return caFileValue();
}

int HttpManager::globalInit()
{
    // Example: the first manager finds 0, initialises and returns 1; a second returns 2 with no
    // new init.
    if (s_curlUsers < 1) {
        curl_global_init(CURL_GLOBAL_ALL);
        qRegisterMetaType<ReplyPtr>("ReplyPtr");
    }
    return ++s_curlUsers;
}

int HttpManager::globalCleanup()
{
    if (--s_curlUsers <= 0) {
        curl_global_cleanup();
    }
    return s_curlUsers;
}
