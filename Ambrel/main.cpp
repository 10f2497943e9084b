#include "QMainApplication.h"
#include "QPlayerSchemeHandler.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The web engine shares its OpenGL contexts with the widgets; this has to
    // be said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine learns of the stand-in Flash player's scheme only before
    // the application object exists.
    QPlayerSchemeHandler::registerScheme();
    QMainApplication app(argc, argv);
    return app.run();
}
