#pragma once

#include <QObject>
#include <QString>

// Process-wide folders of the browser, filled once by init(). The browser
// shares its per-user data folder with the repair tool: both name it after
// the product's application key, "torvane_win".
class QGlobal : public QObject
{
    Q_OBJECT

public:
    QGlobal() = delete;

    // Computes every folder below and creates the missing ones.
    static void init();

    static const QString& appKey();
    static const QString& dataPath();
    static const QString& imgPath();
    static const QString& userDataPath();
    static const QString& downloadPath();
    // The program folder: files that ship beside the programs (app.ini, the
    // engine helper, plug-ins) are looked up here, never in the working folder.
    static const QString& appPath();

    // The data folder for an application-data location: its last component,
    // the program's own name, replaced by the application key (appended when
    // the location does not end in that name). Only the last component
    // changes, so a home folder that happens to carry the program's name
    // keeps it. The repair tool applies the same rule to its own location, so
    // both arrive at one folder.
    static QString dataPathFor(const QString& appDataLocation, const QString& applicationName,
                               const QString& appKey);
};
