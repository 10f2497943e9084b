/*
 * Holds Vestra's process-wide folders and switches in static members. load works out every folder
 * from the application name and creates the private data, avatar and log folders and the output
 * folder. It then starts the logger and the settings store on those paths and records the build
 * date. Getters return references to the stored strings, which stay empty until load has run.
 */
#include "CGlobal.h"

#include "CSetting.h"
#include "ProgramInfo.h"
#include "UserPaths.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

QString CGlobal::m_sAppDataPath;
QString CGlobal::m_sAppPath;
QString CGlobal::m_sAvatarPath;
QString CGlobal::m_sConfigPath;
QString CGlobal::m_sDesktopPath;
QString CGlobal::m_sDocumentsPath;
QString CGlobal::m_sDownloadPath;
QString CGlobal::m_sHomePath;
QString CGlobal::m_sLogPath;
QString CGlobal::m_sWorkPath;
QString CGlobal::m_outputPath;
QString CGlobal::m_appTitle;
bool CGlobal::m_bCloseWhenDeactivate = false;
// Stays 0 until load has run, and also when __DATE__ cannot be read.
int CGlobal::m_buildDate = 0;
float CGlobal::m_scale = 1.0f;

namespace {

QString withSlash(const QString& path)
{
    // Adds a trailing '/' only when it is missing, so "a" and "a/" both give "a/".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

void CGlobal::init()
{
    load(QCoreApplication::applicationName());
}

void CGlobal::load(const QString& appName)
{
    // Paths come first because the logger writes into the log folder and the settings live in
    // config.ini under the data folder.
    initPath(appName);
    qorv::logger::Instance()->init(m_sLogPath.toStdWString());
    CSetting::init(m_sConfigPath);
    initBuildDate();
    // Opens this run's log file, so a report names the build even when
    // nothing else goes wrong.
    QLOG_INFO(L"%s started, build %d", appName.toStdWString().c_str(), m_buildDate);
}

void CGlobal::release()
{
    // Settings close before the logger, the reverse of the start order.
    CSetting::release();
    qorv::logger::Instance()->close();
}

void CGlobal::initPath(const QString& appName)
{
    // The user's own data location; per-user folders are private.
    m_sAppDataPath = withSlash(plat::dataHome() + QLatin1Char('/') + appName);
    plat::makePrivateDir(m_sAppDataPath);

    m_sDesktopPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    m_sDocumentsPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_sDownloadPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    m_sHomePath = QDir::homePath();
    m_sWorkPath = withSlash(QDir::currentPath());
    // Files that ship beside the programs sit beside this library.
    m_sAppPath = withSlash(plat::moduleDir());
    m_sConfigPath = m_sAppDataPath + QStringLiteral("config.ini");

    m_sAvatarPath = m_sAppDataPath + QStringLiteral("avatar/");
    plat::makePrivateDir(m_sAvatarPath);
    m_sLogPath = m_sAppDataPath + QStringLiteral("log/");
    plat::makePrivateDir(m_sLogPath);

    // One level only: a missing documents folder is not made up here.
    m_outputPath = m_sDocumentsPath + QLatin1Char('/') + appName;
    QDir().mkdir(m_outputPath);
}

int CGlobal::parseBuildDate(const char* compilerDate)
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {};
    int day = 0;
    int year = 0;
    // %3s reads at most three characters into the four-byte buffer, and %d skips the space that
    // pads a one-digit day, as in "Jul  8 2025".
    if (!compilerDate || std::sscanf(compilerDate, "%3s %d %d", month, &day, &year) != 3) {
        return 0;
    }
    const char* found = std::strstr(months, month);
    // The length check rejects a short name such as "Ju", which would match inside "Jun"; the
    // offset check rejects a match across two names, such as "anF" at offset 1.
    if (!found || std::strlen(month) != 3 || (found - months) % 3 != 0) {
        return 0;
    }
    // For "Jul 28 2025": "Jul" is found 18 characters in, 18 characters remain, and 13 - 18 / 3 =
    // 7, giving 20250728.
    const int number = 13 - int(std::strlen(found)) / 3;
    return year * 10000 + number * 100 + day;
}

void CGlobal::initBuildDate()
{
    m_buildDate = parseBuildDate(__DATE__);
}

const QString& CGlobal::getAppDataPath()
{
    return m_sAppDataPath;
}

const QString& CGlobal::getAppPath()
{
    return m_sAppPath;
}

const QString& CGlobal::getAvatarPath()
{
    return m_sAvatarPath;
}

const QString& CGlobal::getConfigPath()
{
    return m_sConfigPath;
}

const QString& CGlobal::getDesktopPath()
{
    return m_sDesktopPath;
}

const QString& CGlobal::getDocumentsPath()
{
    return m_sDocumentsPath;
}

const QString& CGlobal::getDownloadPath()
{
    return m_sDownloadPath;
}

const QString& CGlobal::getHomePath()
{
    return m_sHomePath;
}

const QString& CGlobal::getLogPath()
{
    return m_sLogPath;
}

const QString& CGlobal::getWorkPath()
{
    return m_sWorkPath;
}

const QString& CGlobal::getOutputPath()
{
    return m_outputPath;
}

const QString& CGlobal::getAppTitle()
{
    return m_appTitle;
}

void CGlobal::setAppTitle(const QString& title)
{
    m_appTitle = title;
}

bool CGlobal::isCloseWhenDeactivate()
{
    return m_bCloseWhenDeactivate;
}

void CGlobal::setCloseWhenDeactivate(bool close)
{
    m_bCloseWhenDeactivate = close;
}

int CGlobal::getBuildDate()
{
    return m_buildDate;
}

float CGlobal::getScale()
{
    return m_scale;
}
