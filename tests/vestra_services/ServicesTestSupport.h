#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QDtaProduct;

namespace servicestest {

// The session's product, as a host sets it.
void setProduct(const QString& id, const QString& name, const QString& version);

// Opens Vestra's config.ini under the test's private home (once per process).
void initVestraGlobals();

// The text of a label of the widget ("" when missing).
QString labelText(QWidget* parent, const char* name);
// Whether the child would be seen when its window is shown.
bool shownIn(QWidget* parent, const char* name);

// Saves a picture of the widget to the artifacts folder under the name.
void saveScreenshot(QWidget* widget, const QString& fileName);

} // namespace servicestest
