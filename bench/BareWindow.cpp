// The yardstick of the start-up benchmark: a bare Qt Widgets program that
// shows an empty frameless window of the size given as its two arguments
// (default: the repair tool's form size) and waits to be ended.

#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    const int width = argc > 2 ? std::atoi(argv[1]) : 1000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 660;
    window.resize(width, height);
    window.show();
    return app.exec();
}
