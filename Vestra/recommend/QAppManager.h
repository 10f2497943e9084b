#pragma once

#include "VestraExport.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QAppImpl;

// Owns the recommended-application jobs that are started by soft identity
// alone (the recommendation buttons), until each one has ended. UI thread only.
class VESTRA_EXPORT QAppManager : public QObject
{
    Q_OBJECT

public:
    static const std::unique_ptr<QAppManager>& Instance();

    explicit QAppManager(QObject* parent = nullptr);
    ~QAppManager() override;

    void append(const QString& softId);
    int jobCount() const;

public slots:
    void onFinished(QObject* job);

private:
    QMap<QObject*, std::shared_ptr<QAppImpl>> m_apps;

    static std::unique_ptr<QAppManager> m_instance;
};
