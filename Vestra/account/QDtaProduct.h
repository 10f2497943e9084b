#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QString>

// The maker's products, by the number the account web API knows them by.
// Only this system's own value has a name here; the others travel as plain
// numbers (0 to 7 are the maker's other products).
enum QAppType : int {
    AppTypeUnset = -1,
    AppTypeTorvane = 29,
};

// The identity of the product that uses Vestra. A QObject only for the
// meta-object; it behaves as a value: copies and moved-to objects never take
// the source's parent.
class VESTRA_EXPORT QDtaProduct : public QObject
{
    Q_OBJECT

public:
    QDtaProduct(QAppType type, const QString& id, const QString& name, const QString& version);
    explicit QDtaProduct(QObject* parent = nullptr);
    QDtaProduct(const QDtaProduct& other);
    QDtaProduct(QDtaProduct&& other) noexcept;
    const QDtaProduct& operator=(const QDtaProduct& other);
    const QDtaProduct& operator=(QDtaProduct&& other) noexcept;
    ~QDtaProduct() override;

    QAppType getAppType() const;
    const QString& getId() const;
    const QString& getName() const;
    const QString& getVersion() const;

    void setAppType(QAppType type);
    void setId(const QString& id);
    void setName(const QString& name);
    void setVersion(const QString& version);

private:
    QString m_id;
    QString m_version;
    QString m_name;
    QAppType m_appType = AppTypeUnset;
};
