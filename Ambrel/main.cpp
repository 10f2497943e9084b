#include "QMainApplication.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The web engine shares its OpenGL contexts with the widgets; this has to
    // be said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QMainApplication app(argc, argv);
    return app.run();
}
