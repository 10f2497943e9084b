#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QString>

// Vestra's per-process folders and switches. init() works the folders out
// from the application name, starts Vestra's logger in the log folder and
// opens Vestra's settings store (config.ini); release() undoes the last two.
// Folder paths end with '/'.
class VESTRA_EXPORT CGlobal : public QObject
{
    Q_OBJECT

public:
    static void init();
    // init() with the given name in place of the application name.
    static void load(const QString& appName);
    static void release();

    static const QString& getAppDataPath();
    static const QString& getAppPath();
    static const QString& getAvatarPath();
    static const QString& getConfigPath();
    static const QString& getDesktopPath();
    static const QString& getDocumentsPath();
    static const QString& getDownloadPath();
    static const QString& getHomePath();
    static const QString& getLogPath();
    static const QString& getWorkPath();
    static const QString& getOutputPath();
    static const QString& getAppTitle();
    static void setAppTitle(const QString& title);
    static bool isCloseWhenDeactivate();
    static void setCloseWhenDeactivate(bool close);
    static int getBuildDate();
    static float getScale();

    // yyyymmdd from a compiler date text such as "Jul 28 2025"; 0 when the
    // text cannot be read.
    static int parseBuildDate(const char* compilerDate);

private:
    CGlobal() = default;
    static void initPath(const QString& appName);
    static void initBuildDate();

    static QString m_sAppDataPath;
    static QString m_sAppPath;
    static QString m_sAvatarPath;
    static QString m_sConfigPath;
    static QString m_sDesktopPath;
    static QString m_sDocumentsPath;
    static QString m_sDownloadPath;
    static QString m_sHomePath;
    static QString m_sLogPath;
    static QString m_sWorkPath;
    static QString m_outputPath;
    static QString m_appTitle;
    static bool m_bCloseWhenDeactivate;
    static int m_buildDate;
    static float m_scale;
};
