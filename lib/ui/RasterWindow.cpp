#include "RasterWindow.h"

#include <QCoreApplication>
#include <QWidget>

void rasterwindow::show(QWidget& window)
{
    // Qt reads the attribute when it makes the native window, which the
    // first show() does; it is put back at once, so no other window takes it.
    const bool before = QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets);
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, true);
    window.show();
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, before);
}
