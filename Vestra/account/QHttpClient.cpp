/*
 * Process-wide wrapper around an HPool. The lazily created instance initialises libcurl's global
 * state when constructed and tears it down when destroyed. Each request call is handed straight to
 * the pool.
 */
#include "QHttpClient.h"

#include <curl/curl.h>

std::unique_ptr<QHttpClient> QHttpClient::m_instance;

const std::unique_ptr<QHttpClient>& QHttpClient::Instance()
{
    if (!m_instance) {
        m_instance = std::make_unique<QHttpClient>();
    }
    return m_instance;
}

QHttpClient::QHttpClient(QObject* parent) : QObject(parent), m_pool(std::make_unique<HttpPool>())
{
    curl_global_init(CURL_GLOBAL_ALL);
}

QHttpClient::~QHttpClient()
{
    // Workers must not outlive libcurl's global state.
    m_pool->close();
    curl_global_cleanup();
}

void QHttpClient::start(int threads)
{
    // start and close only forward to the pool. The destructor closes the pool again before
    // libcurl's cleanup, so the pool is stopped on destruction whether or not close() was called.
    m_pool->start(threads);
}

void QHttpClient::close()
{
    m_pool->close();
}

void QHttpClient::addRequest(const std::shared_ptr<HRequest>& request)
{
    m_pool->addRequest(request);
}

void QHttpClient::get(const QString& url, const QObject* receiver, const char* slot, int resultType)
{
    m_pool->get(url, receiver, slot, resultType);
}

void QHttpClient::post(const QString& url, const QString& data, const QObject* receiver, const char* slot,
                       int resultType)
{
    m_pool->post(url, data, receiver, slot, resultType);
}

void QHttpClient::testNet() {}
