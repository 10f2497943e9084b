#pragma once

#include "VestraExport.h"

#include <QString>

class QBoxLayout;
class QWidget;

namespace Vestra {

// A text button that starts or installs the recommended application with
// the soft identity id (through QAppManager), added to layout.
VESTRA_EXPORT void addRecommendButton(const QString& id, const QString& text, QWidget* parent,
                                      QBoxLayout* layout);
// The short vertical line between recommendations, added to layout.
VESTRA_EXPORT void addRecommendLine(QWidget* parent, QBoxLayout* layout);

} // namespace Vestra
