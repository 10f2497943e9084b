#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A clean data folder for every test: no items.json, no kept damaged list,
// an empty icon folder.
class PreviewFixture : public ::testing::Test
{
public:
    // The stand-in skin.bin with the pictures the tiles name; registered once.
    static bool registerSkin();

protected:
    void SetUp() override;

    static QString itemsPath();
    static QByteArray readBytes(const QString& path);
    static void writeBytes(const QString& path, const QByteArray& bytes);
    // Names of the files in the icon folder.
    static QStringList iconFiles();
    // items.json with `count` sites "s0".."s<count-1>" at "http://s<i>.example/".
    static void writeSites(int count);
};
