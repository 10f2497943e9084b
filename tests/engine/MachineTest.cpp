// The emulated Windows machine: registry views as INI files, the system drive
// and the COM registration record.

#include "EngineFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <MachineRoot.h>
#include <RegSvr.h>
#include <Registry.h>

namespace {

using plat::RegistryView;

struct ViewCase
{
    const char* arch;
    RegistryView view;
    const char* folder;
};

void PrintTo(const ViewCase& c, std::ostream* os)
{
    *os << c.arch << " view " << static_cast<int>(c.view);
}

class RegistryViewTest : public EngineTest, public ::testing::WithParamInterface<ViewCase>
{
};

// Catches a check that reads another view than the one the 32-bit product
// sees, and a 32-bit machine that grows a 64-bit view.
TEST_P(RegistryViewTest, KeyLivesInTheViewsFile)
{
    const ViewCase& c = GetParam();
    qputenv("TORVANE_MACHINE_ARCH", c.arch);
    EXPECT_EQ(plat::registryFilePath(QLatin1String(kMacromediaKey), c.view),
              machineRoot() + "/registry/" + c.folder + "/HKEY_LOCAL_MACHINE/SOFTWARE/Macromedia.ini");
}

INSTANTIATE_TEST_SUITE_P(Views, RegistryViewTest,
                         ::testing::Values(ViewCase{"x64", RegistryView::Native, "Registry32"},
                                           ViewCase{"x64", RegistryView::View32, "Registry32"},
                                           ViewCase{"x64", RegistryView::View64, "Registry64"},
                                           ViewCase{"x86", RegistryView::Native, "Registry32"},
                                           ViewCase{"x86", RegistryView::View32, "Registry32"},
                                           ViewCase{"x86", RegistryView::View64, "Registry32"}));

// Catches a key spelled with '/' or doubled separators landing in another file.
TEST_F(EngineTest, KeySeparatorsDoNotChangeTheFile)
{
    const QString expected =
        plat::registryFilePath("HKEY_CURRENT_USER\\Software\\Torvane", RegistryView::Native);
    EXPECT_EQ(plat::registryFilePath("HKEY_CURRENT_USER/Software/Torvane", RegistryView::Native), expected);
    EXPECT_EQ(plat::registryFilePath("HKEY_CURRENT_USER\\\\Software\\Torvane\\", RegistryView::Native),
              expected);
    EXPECT_TRUE(expected.endsWith("/registry/Registry32/HKEY_CURRENT_USER/Software/Torvane.ini"));
}

// Catches subkeys that do not read back as groups, letter case folded (a check
// must not take "flashplayeractivex" for "FlashPlayerActiveX"), and texts
// mangled on the way (non-ASCII paths, backslashes).
TEST_F(EngineTest, SubkeysAreGroupsAndValuesReadBack)
{
    writeGroup(RegistryView::View32, "FlashPlayerActiveX", {{"PlayerPath", "C:\\Program Files\\播放器.ocx"}});
    writeGroup(RegistryView::View32, "flashplayeractivex", {{"isMSI", 1}});

    const auto settings = plat::openRegistry(QLatin1String(kMacromediaKey), RegistryView::Native);
    QStringList groups = settings->childGroups();
    groups.sort();
    EXPECT_EQ(groups, QStringList({"FlashPlayerActiveX", "flashplayeractivex"}));
    EXPECT_EQ(settings->value("FlashPlayerActiveX/PlayerPath").toString(), "C:\\Program Files\\播放器.ocx");
    EXPECT_EQ(settings->value("FlashPlayerActiveX/isMSI", 0).toInt(), 0);
    EXPECT_EQ(settings->value("flashplayeractivex/isMSI").toInt(), 1);
}

// Catches the two views sharing one store on a 64-bit machine.
TEST_F(EngineTest, ViewsAreSeparateOnA64BitMachine)
{
    writeGroup(RegistryView::View64, "FlashPlayer", {{"CurrentVersion", "34,0,0,242"}});
    const auto view32 = plat::openRegistry(QLatin1String(kMacromediaKey), RegistryView::View32);
    EXPECT_TRUE(view32->childGroups().isEmpty());
    const auto view64 = plat::openRegistry(QLatin1String(kMacromediaKey), RegistryView::View64);
    EXPECT_EQ(view64->value("FlashPlayer/CurrentVersion").toString(), "34,0,0,242");
}

// Catches a refused registry write that reports success: a folder where the
// key's file belongs makes the commit fail, even for root.
TEST_F(EngineTest, RefusedWriteShowsInTheStatus)
{
    ASSERT_TRUE(QDir().mkpath(plat::registryFilePath(QLatin1String(kMacromediaKey), RegistryView::View32)));
    const auto settings = plat::openRegistry(QLatin1String(kMacromediaKey), RegistryView::View32);
    settings->setValue("FlashPlayer/CurrentVersion", "34,0,0,242");
    settings->sync();
    EXPECT_NE(settings->status(), QSettings::NoError);
}

// Catches a machine root that ignores its setting or its default.
TEST_F(EngineTest, MachineRootAndSystemDrive)
{
    EXPECT_EQ(plat::machineRoot(), machineRoot());
    EXPECT_EQ(plat::systemDrivePath(), machineRoot() + "/drive/");
    const QByteArray saved = qgetenv("TORVANE_MACHINE_ROOT");
    qunsetenv("TORVANE_MACHINE_ROOT");
    const QString fallback = plat::machineRoot();
    qputenv("TORVANE_MACHINE_ROOT", saved);
    EXPECT_EQ(fallback, qEnvironmentVariable("XDG_DATA_HOME") + "/torvane_machine");
}

// Catches lost or merged registrations and a path that could forge a second
// record line.
TEST_F(EngineTest, RegistrationsAreRecordedInOrder)
{
    EXPECT_TRUE(plat::registeredServers().isEmpty());
    EXPECT_TRUE(plat::registerServer("/drive/x64/Flash64.ocx"));
    EXPECT_TRUE(plat::registerServer("/drive/x86/Flash 32 播放器.ocx"));
    EXPECT_TRUE(plat::registerServer("/drive/x64/Flash64.ocx"));
    EXPECT_FALSE(plat::registerServer("/a.ocx\n/b.ocx"));
    EXPECT_FALSE(plat::registerServer(QString()));
    EXPECT_EQ(
        plat::registeredServers(),
        QStringList({"/drive/x64/Flash64.ocx", "/drive/x86/Flash 32 播放器.ocx", "/drive/x64/Flash64.ocx"}));
    EXPECT_TRUE(plat::serverRegistrationFile().startsWith(machineRoot() + "/"));
}

// Catches a configured registration program run through a shell or with its
// arguments joined: it must get "/s" and the path as two arguments.
TEST_F(EngineTest, ConfiguredProgramGetsTheArgumentList)
{
    const QString script = machineRoot() + "/regsvr32.sh";
    const QString out = machineRoot() + "/regsvr32.out";
    makeFile(script, QByteArray("#!/bin/sh\nprintf '%s|' \"$@\" > \"") + QFile::encodeName(out) +
                         ".tmp\"\nmv \"" + QFile::encodeName(out) + ".tmp\" \"" + QFile::encodeName(out) +
                         "\"\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("TORVANE_REGSVR_PROGRAM", QFile::encodeName(script));

    const QString path = machineRoot() + "/drive/a b/$(touch x);Flash64.ocx";
    ASSERT_TRUE(plat::registerServer(path));
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    EXPECT_EQ(testenv::readFile(out), "/s|" + path.toUtf8() + "|");
    EXPECT_EQ(plat::registeredServers(), QStringList({path}));

    qputenv("TORVANE_REGSVR_PROGRAM", QFile::encodeName(machineRoot() + "/missing-program"));
    EXPECT_FALSE(plat::registerServer(path));
}

} // namespace
