/*
 * Product identity (type, id, name, version) with value behaviour inside a QObject. Copying and
 * moving carry only these four fields and leave the new object without a parent, and the getters
 * return references into the object. QUser keeps one as its current product and puts its id and
 * version into the account requests it builds.
 */
#include "QDtaProduct.h"

#include <utility>

QDtaProduct::QDtaProduct(QAppType type, const QString& id, const QString& name, const QString& version)
    : QObject(nullptr), m_id(id), m_version(version), m_name(name), m_appType(type)
{
}

QDtaProduct::QDtaProduct(QObject* parent) : QObject(parent) {}

// The parent is not copied, so a copy never joins the source's object tree and is not deleted
// along with it.
QDtaProduct::QDtaProduct(const QDtaProduct& other)
    : QObject(nullptr), m_id(other.m_id), m_version(other.m_version), m_name(other.m_name),
      m_appType(other.m_appType)
{
}

QDtaProduct::QDtaProduct(QDtaProduct&& other) noexcept
    : QObject(nullptr), m_id(std::move(other.m_id)), m_version(std::move(other.m_version)),
      m_name(std::move(other.m_name)), m_appType(other.m_appType)
{
    // Callers rely on an empty source; QString does not promise one.
    other.m_id.clear();
    other.m_version.clear();
    other.m_name.clear();
}

// Self-assignment is skipped; the QObject base, and with it the parent, stays as it was.
const QDtaProduct& QDtaProduct::operator=(const QDtaProduct& other)
{
    if (this != &other) {
        m_id = other.m_id;
        m_version = other.m_version;
        m_name = other.m_name;
        m_appType = other.m_appType;
    }
    return *this;
}

// Swapping instead of clearing: the source ends up holding this object's former values, not the
// empty ones the move constructor leaves. Neither object's parent changes.
const QDtaProduct& QDtaProduct::operator=(QDtaProduct&& other) noexcept
{
    if (this != &other) {
        std::swap(m_id, other.m_id);
        std::swap(m_version, other.m_version);
        std::swap(m_name, other.m_name);
        std::swap(m_appType, other.m_appType);
    }
    return *this;
}

QDtaProduct::~QDtaProduct() = default;

QAppType QDtaProduct::getAppType() const
{
    return m_appType;
}

const QString& QDtaProduct::getId() const
{
    return m_id;
}

const QString& QDtaProduct::getName() const
{
    return m_name;
}

const QString& QDtaProduct::getVersion() const
{
    return m_version;
}

void QDtaProduct::setAppType(QAppType type)
{
    m_appType = type;
}

void QDtaProduct::setId(const QString& id)
{
    m_id = id;
}

void QDtaProduct::setName(const QString& name)
{
    m_name = name;
}

void QDtaProduct::setVersion(const QString& version)
{
    m_version = version;
}
