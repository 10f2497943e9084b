#pragma once

#include "VestraExport.h"

#include <QString>
#include <QVariant>

class QWidget;

// 32 upper-case hexadecimal characters of a random UUID (no braces, no '-').
VESTRA_EXPORT QString createUuid();
// A random number from 0 to 999,999,999.
VESTRA_EXPORT int createNumberId();
// Sets the (usually dynamic) property and repolishes the widget and its
// children so that style-sheet rules on the property apply. Returns what
// QObject::setProperty returned; false for a null widget.
VESTRA_EXPORT bool setWidgetProperty(QWidget* widget, const char* name, const QVariant& value);
// Polishes the widget's children first, then the widget, and updates it.
VESTRA_EXPORT void repolishWidget(QWidget* widget);
