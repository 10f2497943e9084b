// The yardstick of the start-up benchmark: a bare Qt Widgets program that
// shows an empty frameless window of the size given as its two arguments
// (default: the repair tool's form size) and waits to be ended. A third
// argument "raster" shows it on a plain raster surface, the way the repair
// tool shows its main window, so that it loads no OpenGL driver.

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    const int width = argc > 2 ? std::atoi(argv[1]) : 1000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 660;
    window.resize(width, height);
    if (argc > 3 && std::strcmp(argv[3], "raster") == 0) {
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, true);
    }
    window.show();
    return app.exec();
}
