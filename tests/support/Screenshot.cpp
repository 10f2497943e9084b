/*
 * Grabs a widget as it renders now, checks its size and that it shows more than a few colours,
 * then saves the picture to the artifacts folder. Colours are sampled on a quarter of the pixels:
 * a 400×300 grab gives 200×150 = 30000 samples.
 */
#include "Screenshot.h"

#include "TestEnv.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

namespace screenshot {

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

void check(QWidget* widget, const QSize& size, int minColours, const QString& fileName)
{
    const QImage image = widget->grab().toImage();
    const std::string name = fileName.toStdString();
    EXPECT_EQ(image.size(), size) << name;
    EXPECT_GE(distinctColours(image), minColours) << name << ": rendered (almost) blank";
    const QString path = QDir(testenv::artifactsDir()).filePath(fileName);
    // The save follows EXPECT checks, not ASSERTs, so the picture is written even when a check
    // fails.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

} // namespace screenshot
