/*
 * Small Qt utilities: random identifiers drawn from a fresh UUID, and re-applying style sheets
 * after a widget property changes.
 */
#include "QtHelpers.h"

#include <QCryptographicHash>
#include <QStyle>
#include <QUuid>
#include <QWidget>

QString createUuid()
{
    QString text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    text.remove(QLatin1Char('-'), Qt::CaseSensitive);
    return text;
}

int createNumberId()
{
    const QByteArray hash =
        QCryptographicHash::hash(QUuid::createUuid().toRfc4122(), QCryptographicHash::Sha1);
    quint64 number = 0;
    // The first six digest bytes form a 48-bit big-endian number; the remainder by 1,000,000,000
    // stays below INT_MAX, so the cast cannot overflow.
    for (int i = 0; i < 6; ++i) {
        number = (number << 8) | quint8(hash[i]);
    }
    return int(number % 1000000000ULL);
}

bool setWidgetProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget) {
        return false;
    }
    const bool declared = widget->setProperty(name, value);
    repolishWidget(widget);
    return declared;
}

void repolishWidget(QWidget* widget)
{
    if (!widget) {
        return;
    }
    // Children are polished before the parent, recursively through every level.
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child)) {
            repolishWidget(childWidget);
        }
    }
    widget->style()->polish(widget);
    widget->update();
}
