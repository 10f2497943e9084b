#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"

#include <QObject>
#include <QString>

// One application the account web API recommends: an element of the
// "products" array. A QObject only for the meta-object; it behaves as a value
// whose copies never take a Qt parent.
class VESTRA_EXPORT QDtaRecommend : public QObject
{
    Q_OBJECT

public:
    explicit QDtaRecommend(QObject* parent = nullptr);
    // Reads the element leniently (numbers become text, digit strings become
    // numbers). An array or object where a value is expected, or text that is
    // no number where one is expected, throws (see tryParse).
    explicit QDtaRecommend(const Json::Value& value);
    QDtaRecommend(const QDtaRecommend& other);
    QDtaRecommend(QDtaRecommend&& other) noexcept;
    QDtaRecommend& operator=(const QDtaRecommend& other);
    QDtaRecommend& operator=(QDtaRecommend&& other) noexcept;
    ~QDtaRecommend() override;

    // The element as a record; false (record untouched) when it is no object
    // or one of its values cannot be converted.
    static bool tryParse(const Json::Value& value, QDtaRecommend& record);

    int getId() const;
    const QString& getName() const;
    const QString& getSoftIdentity() const;
    int getStatus() const;
    const QString& getUrl() const;
    const QString& getExeDownload() const;
    const QString& getHint() const;
    bool getDownMode() const;

    void setId(int id);
    void setName(const QString& name);
    void setSoftIdentity(const QString& softIdentity);
    void setStatus(int status);
    void setUrl(const QString& url);
    void setExeDownload(const QString& exeDownload);
    void setHint(const QString& hint);
    void setDownMode(bool downMode);

private:
    void swap(QDtaRecommend& other) noexcept;

    int id = 0;
    QString name;
    QString softIdentity;
    int status = 0;
    QString url;
    QString exeDownload;
    QString hint;
    bool downMode = false;
};
