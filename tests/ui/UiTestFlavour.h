#pragma once

#include "QUIScale.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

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

// The pictures that a style sheet names (url(...)) but that no registered
// resource or file holds; the sheet's own absence counts as one as well.
inline QStringList missingPictures(const QString& sheetPath)
{
    const QString qss = QUIScale::loadQss(sheetPath);
    if (qss.isEmpty()) {
        return {sheetPath};
    }
    QStringList missing;
    static const QRegularExpression url(QStringLiteral("url\\(\\s*([^)\\s]+)\\s*\\)"));
    for (auto it = url.globalMatch(qss); it.hasNext();) {
        const QString picture = it.next().captured(1);
        if (!QFile::exists(picture)) {
            missing << picture;
        }
    }
    return missing;
}
