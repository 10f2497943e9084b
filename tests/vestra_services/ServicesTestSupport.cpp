#include "ServicesTestSupport.h"

#include "CGlobal.h"
#include "QUser.h"
#include "TestEnv.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace servicestest {

void setProduct(const QString& id, const QString& name, const QString& version)
{
    QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, id, name, version));
}

void initVestraGlobals()
{
    static const bool done = [] {
        CGlobal::load(QStringLiteral("vestra_services_test"));
        return true;
    }();
    (void)done;
}

QString labelText(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

bool shownIn(QWidget* parent, const char* name)
{
    auto* widget = parent->findChild<QWidget*>(QString::fromLatin1(name));
    if (!widget) {
        ADD_FAILURE() << "no child " << name;
        return false;
    }
    return widget->isVisibleTo(parent->window());
}

void saveScreenshot(QWidget* widget, const QString& fileName)
{
    const QString path = QDir(testenv::artifactsDir()).filePath(fileName);
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

} // namespace servicestest
