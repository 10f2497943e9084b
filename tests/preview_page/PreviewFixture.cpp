/*
 * Gives each preview-page test an empty data folder and small file helpers. SetUp registers the
 * skin resource, runs QGlobal::init, deletes the saved site list and its kept damaged copy, then
 * empties and recreates the icon folder. Tests that loop over cases call SetUp again to reset the
 * folder between cases.
 */
#include "PreviewFixture.h"

#include "QGlobal.h"
#include "QPreviews.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QResource>

void PreviewFixture::SetUp()
{
    ASSERT_TRUE(registerSkin());
    QGlobal::init();
    QFile::remove(QPreviews::filePath());
    QFile::remove(QPreviews::damagedPath());
    QDir img(QGlobal::imgPath());
    img.removeRecursively();
    QDir().mkpath(QGlobal::imgPath());
}

bool PreviewFixture::registerSkin()
{
    // The static local is set on the first call only, so the resource is registered once per
    // process; later calls return that first result, success or failure.
    static const bool registered =
        QResource::registerResource(testenv::binDir() + QStringLiteral("/skin.bin"));
    return registered;
}

QString PreviewFixture::itemsPath()
{
    return QPreviews::filePath();
}

QByteArray PreviewFixture::readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return QByteArray();
    }
    return file.readAll();
}

void PreviewFixture::writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList PreviewFixture::iconFiles()
{
    return QDir(QGlobal::imgPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void PreviewFixture::writeSites(int count)
{
    // For count 2 this writes [{…"s0"…},{…"s1"…}] and a newline; count 0 writes "[]", an empty
    // list.
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            json += ',';
        }
        json += QStringLiteral(
                    R"({"img":"web.icon.png","local":false,"title":"s%1","url":"http://s%1.example/"})")
                    .arg(i)
                    .toUtf8();
    }
    json += "]\n";
    writeBytes(itemsPath(), json);
}
