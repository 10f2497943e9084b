#pragma once

class QWidget;

namespace rasterwindow {

// Shows a top-level window on a plain raster surface. Qt otherwise gives
// every top-level widget a surface that can also take OpenGL, and the first
// such window loads the OpenGL driver (tens of milliseconds with a software
// renderer, before the window appears). A window shown this way cannot hold
// OpenGL children (web views, OpenGL widgets); windows made later get Qt's
// usual surface, and the driver is loaded by the first of them that needs it.
void show(QWidget& window);

} // namespace rasterwindow
