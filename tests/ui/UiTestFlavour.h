#pragma once

#include "QUIScale.h"

// Sets a flavour and a factor for one test and puts the process defaults back
// afterwards, so that test order does not matter.
class ScopedUiFlavour
{
public:
    ScopedUiFlavour(QUIScale::Flavour flavour, float scale)
        : m_flavour(QUIScale::flavour()), m_scale(QUIScale::m_scale)
    {
        QUIScale::setFlavour(flavour);
        QUIScale::m_scale = scale;
    }
    ~ScopedUiFlavour()
    {
        QUIScale::setFlavour(m_flavour);
        QUIScale::m_scale = m_scale;
    }
    ScopedUiFlavour(const ScopedUiFlavour&) = delete;
    ScopedUiFlavour& operator=(const ScopedUiFlavour&) = delete;

private:
    QUIScale::Flavour m_flavour;
    float m_scale;
};
