// The yardstick of the start-up benchmark: a bare Qt Widgets program that
// shows an empty window of the repair tool's size and waits to be ended.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(1000, 660);
    window.show();
    return app.exec();
}
