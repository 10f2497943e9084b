#pragma once

#include <QObject>
#include <QString>

// The repair tool's folders, filled once at start-up by init() and read
// everywhere else. The data folder is shared with the browser, which derives
// the same name.
class QGlobal : public QObject
{
    Q_OBJECT
public:
    explicit QGlobal(QObject* parent = nullptr);
    ~QGlobal() override;

    // Computes every value from scratch and creates the missing folders
    // (user-only). A folder that cannot be created is not reported: whatever
    // is later written there fails on its own.
    static void init();

    // "torvane_win"
    static const QString& appKey();
    // The per-user data folder, "<application-data location>/torvane_win".
    static const QString& dataPath();
    // dataPath() + "/img"
    static const QString& imgPath();
    // dataPath() + "/log/": the logger appends its file names directly.
    static const QString& logPath();
    static const QString& desktopPath();
    // The folder the product's files ship in (app.ini, core.dll, the browser).
    static const QString& appPath();

    // The data folder for an application-data location: its last component,
    // the application name, becomes the key; without that name as its last
    // component the key is appended. An empty key keeps the location.
    static QString dataPathFor(const QString& appDataLocation, const QString& applicationName,
                               const QString& key);

private:
    static QString s_appKey;
    static QString s_dataPath;
    static QString s_imgPath;
    static QString s_logPath;
    static QString s_desktopPath;
    static QString s_appPath;
};
