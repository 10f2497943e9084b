/*
 * Holds the host's product customisation in static members: the about image and three string
 * lists, each replaced whole by its setter and handed out by reference. Hosts set them before
 * windows read them.
 */
#include "QCustomUI.h"

QString QCustomUI::m_aboutImage;
QStringList QCustomUI::m_textList;
QStringList QCustomUI::m_imagePaths;
QStringList QCustomUI::m_userTextList;

const QString& QCustomUI::getAboutImage()
{
    // Empty until a host sets it; getTitleImageStyle treats empty as no host image.
    return m_aboutImage;
}

void QCustomUI::setAboutImage(const QString& path)
{
    m_aboutImage = path;
}

const QStringList& QCustomUI::getTextList()
{
    return m_textList;
}

void QCustomUI::setTextList(const QStringList& texts)
{
    m_textList = texts;
}

const QStringList& QCustomUI::getUserWidgetImage()
{
    return m_imagePaths;
}

void QCustomUI::setUserWidgetImage(const QStringList& paths)
{
    m_imagePaths = paths;
}

const QStringList& QCustomUI::getUserWidgetText()
{
    return m_userTextList;
}

void QCustomUI::setUserWidgetText(const QStringList& texts)
{
    m_userTextList = texts;
}
