#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Product pictures and texts that a host puts here before Vestra's windows
// are shown. Static members only; never instantiated.
class VESTRA_EXPORT QCustomUI : public QObject
{
    Q_OBJECT

public:
    QCustomUI() = delete;

    // Resource path of the product image (title bar, about and login dialogs).
    static const QString& getAboutImage();
    static void setAboutImage(const QString& path);
    static const QStringList& getTextList();
    static void setTextList(const QStringList& texts);
    // Pictures and texts of the account popup, for hosts that show their own.
    static const QStringList& getUserWidgetImage();
    static void setUserWidgetImage(const QStringList& paths);
    static const QStringList& getUserWidgetText();
    static void setUserWidgetText(const QStringList& texts);

private:
    static QString m_aboutImage;
    static QStringList m_textList;
    static QStringList m_imagePaths;
    static QStringList m_userTextList;
};
