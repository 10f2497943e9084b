#pragma once

#include "VestraExport.h"

#include "HttpPool.h"

#include <QObject>
#include <QString>

#include <memory>

// The process's pooled HTTP client: Vestra's account services queue their
// asynchronous requests here. The host calls Instance() and start() once on
// its main thread at start-up and close() before it ends.
class VESTRA_EXPORT QHttpClient : public QObject
{
    Q_OBJECT

public:
    // Created on the first call, which must come before any other thread
    // uses the client.
    static const std::unique_ptr<QHttpClient>& Instance();

    explicit QHttpClient(QObject* parent = nullptr);
    ~QHttpClient() override;

    void start(int threads);
    void close();
    void addRequest(const std::shared_ptr<HRequest>& request);
    void get(const QString& url, const QObject* receiver, const char* slot, int resultType);
    void post(const QString& url, const QString& data, const QObject* receiver, const char* slot,
              int resultType);
    // Kept for the maker's products that call it; the pool needs no probe.
    void testNet();

private:
    std::unique_ptr<HPool> m_pool;

    static std::unique_ptr<QHttpClient> m_instance;
};
