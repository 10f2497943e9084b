#include "HttpPool.h"

#include "ScopeGuard.h"
#include "UException.h"
#include "logger.h"

#include <QMetaMethod>

#include <exception>

namespace {

// Result signals by the signature texts that receivers' SLOT() texts match.
constexpr char kBytesSignal[] = "2bytesFinished(bool, const QByteArray&, const QString&)";
constexpr char kJsonSignal[] = "2jsonFinished(bool, const QValue&, const QString&)";

} // namespace

HttpPool::HttpPool(QObject* parent) : HPool(parent)
{
    // Results carry Json::Value across threads.
    jsonx::registerMetaType();
}

HttpPool::~HttpPool()
{
    if (!m_threads.empty()) {
        close();
    }
    // Results that wait for the queued call would go with the pool.
    deliverFinished();
}

void HttpPool::start(int threads)
{
    m_running = true;
    for (int i = 0; i < threads; ++i) {
        m_threads.push_back(std::make_unique<std::thread>(&HttpPool::run, this));
    }
    // After the workers, so that the flusher runs only where close() ends it.
    // Until it runs, results go at once.
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    if (!m_flusherRunning && threads > 0) {
        m_flusher = std::thread(&HttpPool::runFlusher, this);
        m_flusherRunning = true;
    }
}

void HttpPool::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_condition.notify_all();
    for (const auto& thread : m_threads) {
        thread->join();
    }
    m_threads.clear();
    stopFlusher();
}

void HttpPool::stopFlusher()
{
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        if (!m_flusherRunning) {
            return;
        }
        m_flusherRunning = false;
    }
    m_flushCondition.notify_all();
    m_flusher.join();
    // The flusher may end without having looked at the held results: when
    // close() comes before its thread was first scheduled, or as it wakes
    // from waiting for an armed batch. They go now, not with the pool.
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    if (!m_deliveryQueued && !m_finished.isEmpty()) {
        queueDelivery();
    }
}

void HttpPool::setBatchDelay(std::chrono::microseconds delay)
{
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    m_batchDelay = delay;
}

void HttpPool::addRequest(const std::shared_ptr<HRequest>& request)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(request);
    }
    m_condition.notify_one();
}

void HttpPool::get(const QString& url, const QObject* receiver, const char* slot, int resultType)
{
    auto request = std::make_shared<HRequest>();
    request->setUrl(url);
    request->setHttpType(HTTP_TYPE_GET);
    request->setResultType(static_cast<unsigned char>(resultType));
    queue(request, receiver, slot);
}

void HttpPool::post(const QString& url, const QString& data, const QObject* receiver, const char* slot,
                    int resultType)
{
    auto request = std::make_shared<HRequest>();
    request->setUrl(url);
    request->setHttpType(HTTP_TYPE_POST);
    request->setPostData(data);
    request->setResultType(static_cast<unsigned char>(resultType));
    queue(request, receiver, slot);
}

int HttpPool::workerCount() const
{
    return static_cast<int>(m_threads.size());
}

int HttpPool::queuedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

int HttpPool::slotIndex(const QObject* receiver, const char* slot)
{
    // Only slot and signal texts (codes '1' and '2') are looked up here; any
    // other text goes to Qt's own connect, with its usual warnings.
    if (!receiver || !slot || (slot[0] != '1' && slot[0] != '2')) {
        return -1;
    }
    const QMetaObject* meta = receiver->metaObject();
    const QByteArray text(slot);
    std::lock_guard<std::mutex> lock(m_slotMutex);
    const auto key = qMakePair(meta, text);
    const auto cached = m_slots.constFind(key);
    if (cached != m_slots.constEnd()) {
        return cached.value();
    }
    const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
    const int index = slot[0] == '1' ? meta->indexOfSlot(signature.constData())
                                     : meta->indexOfSignal(signature.constData());
    m_slots.insert(key, index);
    return index;
}

void HttpPool::queue(const std::shared_ptr<HRequest>& request, const QObject* receiver, const char* slot)
{
    const bool bytes = request->m_resultType == RESULT_TYPE_BYTES;
    // Connecting by text parses and normalises both signatures on every call,
    // which the main thread pays for each request; the receiver's method is
    // found once per class and slot text instead.
    const int index = slotIndex(receiver, slot);
    // A receiver on the pool's thread gets its result from that thread, among
    // the batch of one queued call; any other receiver through a queued
    // connection of its own. Either way one signal a request.
    const bool deferred = receiver && receiver->thread() == thread();
    const Qt::ConnectionType type = deferred ? Qt::DirectConnection : Qt::QueuedConnection;
    if (index >= 0) {
        static const QMetaMethod bytesSignal = QMetaMethod::fromSignal(&HRequest::bytesFinished);
        static const QMetaMethod jsonSignal = QMetaMethod::fromSignal(&HRequest::jsonFinished);
        QObject::connect(request.get(), bytes ? bytesSignal : jsonSignal, receiver,
                         receiver->metaObject()->method(index), type);
    } else {
        QObject::connect(request.get(), bytes ? kBytesSignal : kJsonSignal, receiver, slot, type);
    }
    request->m_deferred = deferred;
    addRequest(request);
}

void HttpPool::run()
{
    // One handle for the worker's life: libcurl keeps its connections (and
    // TLS sessions) in the handle, so requests to one server share them. It
    // is made for the first request, not when the worker starts: libcurl is
    // loaded by its first use, and the pool starts before the first window.
    HRequest::WorkerHandle handle;
    const ScopeGuard cleanup([&handle] {
        if (handle.curl) {
            curl_easy_cleanup(handle.curl);
        }
    });
    for (;;) {
        std::shared_ptr<HRequest> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_requests.isEmpty() || !m_running; });
            if (m_requests.isEmpty()) {
                return;
            }
            request = m_requests.takeFirst();
        }
        if (!handle.curl) {
            handle.curl = curl_easy_init();
        }
        execute(*request, handle);
        if (request->m_deferred) {
            deliverLater(request);
        }
    }
}

void HttpPool::deliverLater(const std::shared_ptr<HRequest>& request)
{
    // Read outside the results' lock: the two locks are never held together.
    // Should the queue change right after, the result still goes with the
    // next batch or when the batch delay is up.
    const bool moreQueued = queuedCount() > 0;
    bool wakeFlusher = false;
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        m_finished.append(request);
        if (m_deliveryQueued) {
            return;
        }
        if (!moreQueued || m_finished.size() >= kBatchLimit || !m_flusherRunning) {
            queueDelivery();
        } else if (!m_flushArmed) {
            m_flushArmed = true;
            m_flushDeadline = std::chrono::steady_clock::now() + m_batchDelay;
            wakeFlusher = true;
        }
    }
    if (wakeFlusher) {
        m_flushCondition.notify_one();
    }
}

void HttpPool::queueDelivery()
{
    m_deliveryQueued = true;
    m_flushArmed = false;
    QMetaObject::invokeMethod(this, &HttpPool::deliverFinished, Qt::QueuedConnection);
}

void HttpPool::runFlusher()
{
    std::unique_lock<std::mutex> lock(m_finishedMutex);
    while (m_flusherRunning) {
        if (!m_flushArmed) {
            m_flushCondition.wait(lock, [this] { return m_flushArmed || !m_flusherRunning; });
            continue;
        }
        // Wakes for the deadline or close(): a batch sent on before leaves
        // the flag down, a batch armed again meanwhile just goes early, and
        // on close() the held results go at once.
        const auto deadline = m_flushDeadline;
        m_flushCondition.wait_until(lock, deadline, [this] { return !m_flusherRunning; });
        if (m_flushArmed && !m_deliveryQueued && !m_finished.isEmpty()) {
            queueDelivery();
        }
        m_flushArmed = false;
    }
}

void HttpPool::deliverFinished()
{
    QList<std::shared_ptr<HRequest>> finished;
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        finished.swap(m_finished);
        m_deliveryQueued = false;
    }
    for (const std::shared_ptr<HRequest>& request : finished) {
        // A receiver that throws must not cost the other requests their results.
        try {
            request->emitResult();
        } catch (const std::exception& e) {
            QLOG_ERROR(L"result delivery failed: %s",
                       QString::fromLocal8Bit(e.what()).toStdWString().c_str());
        } catch (...) {
            QLOG_ERROR(L"result delivery failed: unknown exception");
        }
    }
}

void HttpPool::execute(HRequest& request, HRequest::WorkerHandle& handle)
{
    // Whatever escapes a request (a receiver connected directly that throws,
    // exhausted memory) must neither end the worker nor leave the request's
    // receivers waiting for a result that never comes.
    try {
        request.execOn(handle.curl ? &handle : nullptr);
        return;
    } catch (const UException& e) {
        QLOG_ERROR(L"%s", e.toString().c_str());
    } catch (const std::exception& e) {
        QLOG_ERROR(L"request failed: %s", QString::fromLocal8Bit(e.what()).toStdWString().c_str());
    } catch (...) {
        QLOG_ERROR(L"request failed: unknown exception");
    }
    try {
        request.emitFailure(HRequest::getCurlErrMsg(CURLE_BAD_FUNCTION_ARGUMENT));
    } catch (...) {
        QLOG_ERROR(L"request failure could not be delivered");
    }
}
