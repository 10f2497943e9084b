// The repair: player files, registrations in both views, the COM registration,
// progress, and what it reports when a step fails.

#include "EngineFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <RegSvr.h>
#include <Registry.h>

#include <future>
#include <map>

namespace {

using plat::RegistryView;

// The three player group names in sorted order. "FlashPlayer" is a prefix of each, so it sorts
// first, and {"FlashPlayer"} + this list equals what registryGroups returns for a view that holds
// all three kinds.
const QStringList kAllKinds = {"FlashPlayerActiveX", "FlashPlayerPepper", "FlashPlayerPlugin"};

// Takes the list by value and sorts the copy, so expectations hold whatever order the directory or
// the registry hands back.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList folderFiles(const QString& folder)
{
    return sorted(QDir(folder).entryList(QDir::Files));
}

// Player groups (and "FlashPlayer") of the Macromedia key in the view.
QStringList registryGroups(RegistryView view)
{
    return sorted(plat::openRegistry(QLatin1String(kMacromediaKey), view)->childGroups());
}

// One row of the repair table. kinds go to setKinds in the listed order. From the PlayerPath
// lookup below, kind 1 is the .ocx player, kind 2 the NPSWF one and kind 3 the pep one.
struct RepairCase
{
    const char* name;
    const char* arch;
    QList<int> kinds;
    // The exact sequence runTask must record. It is compared whole, so a skipped, repeated or
    // extra value fails; ThreeKindsOnX64 expects twice as many values as ThreeKindsOnX86.
    QList<int> progress;
    QStringList x64Files; // empty: the folder must not exist
    QStringList x86Files;
    QStringList groups64; // empty: there must be no 64-bit view
    QStringList groups32;
    QStringList servers; // "x64/Flash64.ocx", relative to the player folders
};

// Googletest calls this overload to print a parameter in its messages; printing only the name
// keeps it from dumping the struct's bytes.
void PrintTo(const RepairCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepairRunTest : public EngineTest, public ::testing::WithParamInterface<RepairCase>
{
};

// On x86 rows both 64-bit expectations are empty, so the x64 folder and the 64-bit registry store
// must be absent. ActiveXOnlyOnX64 still registers both .ocx servers.
const RepairCase kRepairCases[] = {
    {"ThreeKindsOnX64",
     "x64",
     {1, 3, 2},
     {10, 20, 30, 40, 50, 60, 70, 80},
     {"Flash64.ocx", "NPSWF64.dll", "manifest.json", "pepflashplayer64.dll"},
     {"Flash32.ocx", "NPSWF32.dll", "manifest.json", "pepflashplayer32.dll"},
     QStringList{"FlashPlayer"} + kAllKinds,
     QStringList{"FlashPlayer"} + kAllKinds,
     {"x64/Flash64.ocx", "x86/Flash32.ocx"}},
    {"NpapiOnlyOnX86",
     "x86",
     {2},
     {10, 20},
     {},
     {"NPSWF32.dll", "manifest.json"},
     {},
     {"FlashPlayer", "FlashPlayerPlugin"},
     {}},
    {"ThreeKindsOnX86",
     "x86",
     {1, 3, 2},
     {10, 20, 30, 40},
     {},
     {"Flash32.ocx", "NPSWF32.dll", "manifest.json", "pepflashplayer32.dll"},
     {},
     QStringList{"FlashPlayer"} + kAllKinds,
     {"x86/Flash32.ocx"}},
    {"ActiveXOnlyOnX64",
     "x64",
     {1},
     {10, 20, 30, 40},
     {"Flash64.ocx"},
     {"Flash32.ocx"},
     {"FlashPlayer", "FlashPlayerActiveX"},
     {"FlashPlayer", "FlashPlayerActiveX"},
     {"x64/Flash64.ocx", "x86/Flash32.ocx"}},
};

// Catches a pass for the wrong architecture or view, files missing or copied
// from the wrong prefix, a registration in the wrong place or with the wrong
// values (isMSR and isPartner included), a missed or doubled regsvr32, the
// wrong progress, and a result after finished().
TEST_P(RepairRunTest, InstallsTheChosenKinds)
{
    const RepairCase& c = GetParam();
    // The engine reads the machine architecture from this variable, so it must be set before the
    // worker runs.
    qputenv("TORVANE_MACHINE_ARCH", c.arch);
    QInstallThread worker;
    makeQuick(worker);
    worker.setKinds(c.kinds);
    EXPECT_EQ(worker.kinds(), c.kinds);
    // Task 1 is the repair; the tests below use task 0 as the check.
    const TaskLog log = runTask(worker, 1);

    EXPECT_EQ(log.progress, c.progress);
    // value(0) yields a default entry on an empty list, so the message can be built either way,
    // and it shows the first reason when there is one.
    EXPECT_TRUE(log.failures.isEmpty()) << log.failures.value(0).reason.toStdString();
    // The last two events must be result, then finished, so a result sent after finished fails
    // here.
    EXPECT_EQ(log.events.mid(log.events.size() - 2), QStringList({"result", "finished"}));
    EXPECT_EQ(log.finishedCount, 1);

    for (const auto& [arch, files] :
         {std::pair{QString("x64"), c.x64Files}, std::pair{QString("x86"), c.x86Files}}) {
        const QString folder = playerFolder(arch);
        if (files.isEmpty()) {
            // An empty list means the folder itself must be absent, not merely empty.
            EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
            continue;
        }
        EXPECT_EQ(folderFiles(folder), files) << arch.toStdString();
        for (const QString& file : files) {
            // Each file must match the bundled resource of the same architecture, so an x64 file
            // taken from the x86 prefix fails.
            EXPECT_EQ(testenv::readFile(folder + "/" + file),
                      testenv::readFile(":/Flash/" + arch + "/" + file))
                << file.toStdString();
            // The copy must leave each file writable by its owner, including one that was
            // read-only before.
            EXPECT_TRUE(QFileInfo(folder + "/" + file).permissions() & QFileDevice::WriteOwner);
        }
    }

    const struct
    {
        RegistryView view;
        QString arch;
        QStringList groups;
    } views[] = {{RegistryView::View64, "x64", c.groups64}, {RegistryView::View32, "x86", c.groups32}};
    for (const auto& v : views) {
        if (v.groups.isEmpty()) {
            // Only groups64 is ever empty in the table, so this checks that the 64-bit store was
            // never created.
            EXPECT_FALSE(QFileInfo::exists(machineRoot() + "/registry/Registry64"));
            continue;
        }
        EXPECT_EQ(registryGroups(v.view), v.groups);
        const auto settings = plat::openRegistry(QLatin1String(kMacromediaKey), v.view);
        // The shared group holds the version with commas, while each player group holds it with
        // dots.
        EXPECT_EQ(settings->value("FlashPlayer/CurrentVersion").toString(), "34,0,0,242");
        for (const int kind : c.kinds) {
            // Keys below are read relative to the kind's group until endGroup. Without endGroup,
            // the next kind's group would nest inside this one.
            settings->beginGroup(playerGroupName(kind));
            // Finds this kind's file in the view's own folder. For example, on View32 with kind 3,
            // filtering the x86 folder by "pep" gives pepflashplayer32.dll.
            const QString playerFile = folderFiles(playerFolder(v.arch))
                                           .filter(kind == 1   ? ".ocx"
                                                   : kind == 2 ? "NPSWF"
                                                               : "pep")
                                           .value(0);
            EXPECT_EQ(settings->value("PlayerPath").toString(),
                      QDir::toNativeSeparators(playerFolder(v.arch) + "/" + playerFile));
            EXPECT_EQ(settings->value("Version").toString(), "34.0.0.242");
            // contains() is checked as well, because an absent key also reads as 0 through toInt.
            for (const char* flag : {"isESR", "isMSI", "isMSR", "isPartner", "isScriptDebugger"}) {
                EXPECT_TRUE(settings->contains(flag)) << flag;
                EXPECT_EQ(settings->value(flag).toInt(), 0) << flag;
            }
            settings->endGroup();
        }
    }

    QStringList servers;
    for (const QString& server : c.servers) {
        // "x64/Flash64.ocx" splits into the folder key "x64" and the file name "Flash64.ocx",
        // which gives the native path of that file in playerFolder("x64").
        servers << QDir::toNativeSeparators(playerFolder(server.section('/', 0, 0)) + "/" +
                                            server.section('/', 1));
    }
    // The list is compared unsorted, so servers must be registered in the table's order and each
    // one exactly once.
    EXPECT_EQ(plat::registeredServers(), servers);
}

INSTANTIATE_TEST_SUITE_P(Table, RepairRunTest, ::testing::ValuesIn(kRepairCases),
                         [](const ::testing::TestParamInfo<RepairCase>& testInfo) {
                             // The row name becomes the test's suffix; googletest accepts only
                             // letters, digits and underscores there.
                             return testInfo.param.name;
                         });

// Catches a simulated repair that touches the machine, skips or repeats a
// value, or never ends.
TEST_F(EngineTest, NoKindOnlySimulatesProgress)
{
    QInstallThread worker;
    makeQuick(worker);
    // Without setKinds the worker has no kinds, so task 1 only simulates.
    const TaskLog log = runTask(worker, 1);

    QList<int> expected;
    // Every integer from 0 to 99 once and in order: 100 values.
    for (int i = 0; i < 100; ++i) {
        expected << i;
    }
    EXPECT_EQ(log.progress, expected);
    EXPECT_TRUE(log.failures.isEmpty());
    EXPECT_EQ(log.events.mid(log.events.size() - 2), QStringList({"result", "finished"}));
    EXPECT_FALSE(QFileInfo::exists(machineRoot() + "/drive"));
    EXPECT_FALSE(QFileInfo::exists(machineRoot() + "/registry"));
}

// The product's promise: after a repair of every kind, a check finds nothing
// wrong, on either architecture.
TEST_F(EngineTest, RepairOnAFreshMachineThenCheckGivesSixPasses)
{
    for (const char* arch : {"x64", "x86"}) {
        // Each architecture gets its own root, so the x86 pass starts from an empty machine rather
        // than from the files of the x64 pass.
        qputenv("TORVANE_MACHINE_ROOT", QFile::encodeName(machineRoot() + "/" + arch));
        qputenv("TORVANE_MACHINE_ARCH", arch);
        QInstallThread worker;
        makeQuick(worker);
        const TaskLog before = runTask(worker, 0);
        // Before any repair, only the fourth of the six check results is true.
        EXPECT_EQ(before.results, QList<bool>({false, false, false, true, false, false})) << arch;

        worker.setKinds({PlayerActiveX, PlayerPepper, PlayerPlugin});
        const TaskLog repair = runTask(worker, 1);
        EXPECT_TRUE(repair.failures.isEmpty()) << arch;

        const TaskLog after = runTask(worker, 0);
        EXPECT_EQ(after.results, QList<bool>({true, true, true, true, true, true})) << arch;
        for (const PlayerInfo& info : worker.infos()) {
            EXPECT_EQ(info.version, "34.0.0.242");
            // On both architectures, every player path must lie in the x86 player folder.
            EXPECT_TRUE(info.playerPath.startsWith(playerFolder("x86"))) << info.playerPath.toStdString();
        }
    }
}

// Reduces failures to (kind, x64) pairs in reported order, and requires every failure to carry a
// reason.
QList<std::pair<int, bool>> failedKinds(const QList<RepairFailure>& failures)
{
    QList<std::pair<int, bool>> kinds;
    for (const RepairFailure& failure : failures) {
        EXPECT_FALSE(failure.reason.isEmpty());
        kinds << std::pair{failure.kind, failure.x64};
    }
    return kinds;
}

// Catches a refused registry write that still ends as a success.
TEST_F(EngineTest, RefusedRegistryWriteIsReported)
{
    // A directory at the path of the 64-bit Macromedia registry file makes writes to that view
    // fail, while the 32-bit view stays writable.
    ASSERT_TRUE(QDir().mkpath(plat::registryFilePath(QLatin1String(kMacromediaKey), RegistryView::View64)));
    QInstallThread worker;
    makeQuick(worker);
    worker.setKinds({PlayerActiveX, PlayerPepper, PlayerPlugin});
    const TaskLog log = runTask(worker, 1);

    // All three kinds fail for the 64-bit view only, in setKinds order (1, 3, 2), and the 32-bit
    // view still gets every group.
    EXPECT_EQ(failedKinds(log.failures), (QList<std::pair<int, bool>>{{1, true}, {3, true}, {2, true}}));
    EXPECT_TRUE(log.failures.value(0).reason.contains("registry"));
    EXPECT_EQ(registryGroups(RegistryView::View32), QStringList{"FlashPlayer"} + kAllKinds);
    EXPECT_EQ(log.events.mid(log.events.size() - 2), QStringList({"result", "finished"}));
}

// Catches a registration written for a player file that was never copied (the
// check would then trust a player that is not there) and a failure reported as
// success.
TEST_F(EngineTest, NoRegistrationWithoutItsFiles)
{
    // A plain file where the x64 player folder belongs means that folder cannot be made, so every
    // 64-bit copy fails.
    makeFile(playerFolder("x64"), "a file where the folder belongs");
    QInstallThread worker;
    makeQuick(worker);
    worker.setKinds({PlayerActiveX, PlayerPepper, PlayerPlugin});
    const TaskLog log = runTask(worker, 1);

    EXPECT_EQ(failedKinds(log.failures), (QList<std::pair<int, bool>>{{1, true}, {3, true}, {2, true}}));
    // The 64-bit view keeps its shared FlashPlayer group but gets no player group, and only the
    // x86 .ocx is registered.
    EXPECT_EQ(registryGroups(RegistryView::View64), QStringList{"FlashPlayer"});
    EXPECT_EQ(registryGroups(RegistryView::View32), QStringList{"FlashPlayer"} + kAllKinds);
    EXPECT_EQ(plat::registeredServers(),
              QStringList{QDir::toNativeSeparators(playerFolder("x86") + "/Flash32.ocx")});
}

// Catches a copy that keeps an existing player file: a damaged (empty,
// read-only) or foreign file must be replaced by the second repair.
TEST_F(EngineTest, SecondRepairReplacesDamagedFiles)
{
    QInstallThread worker;
    makeQuick(worker);
    worker.setKinds({PlayerActiveX, PlayerPepper, PlayerPlugin});
    ASSERT_TRUE(runTask(worker, 1).failures.isEmpty());

    const QString empty = playerFolder("x86") + "/NPSWF32.dll";
    const QString foreign = playerFolder("x64") + "/Flash64.ocx";
    // This makes NPSWF32.dll empty and owner-read-only, and gives Flash64.ocx foreign bytes. The
    // check then reports only its sixth result as false.
    makeFile(empty, QByteArray());
    ASSERT_TRUE(QFile::setPermissions(empty, QFileDevice::ReadOwner));
    makeFile(foreign, "damaged");
    ASSERT_EQ(runTask(worker, 0).results, QList<bool>({true, true, true, true, true, false}));

    const TaskLog second = runTask(worker, 1);
    EXPECT_TRUE(second.failures.isEmpty());
    EXPECT_EQ(testenv::readFile(empty), testenv::readFile(":/Flash/x86/NPSWF32.dll"));
    EXPECT_EQ(testenv::readFile(foreign), testenv::readFile(":/Flash/x64/Flash64.ocx"));
    EXPECT_TRUE(QFileInfo(empty).permissions() & QFileDevice::WriteOwner);
    EXPECT_EQ(plat::registeredServers().size(), 4);
    EXPECT_EQ(runTask(worker, 0).results, QList<bool>({true, true, true, true, true, true}));
}

// One symbolic link is planted before a Plugin repair on x86. refused says whether that repair
// must fail because the link leads out of the root.
struct LinkCase
{
    const char* name;
    const char* link;   // under the machine root
    const char* target; // beside the machine root's folder
    bool refused;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class RepairLinkTest : public EngineTest, public ::testing::WithParamInterface<LinkCase>
{
protected:
    // Every file below the folder with its bytes and mode.
    static std::map<QString, std::pair<QByteArray, int>> snapshot(const QString& folder)
    {
        std::map<QString, std::pair<QByteArray, int>> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path] = {testenv::readFile(path), int(QFileInfo(path).permissions())};
        }
        return files;
    }
};

// The first three links lead out of the root through the player file, the ProgramData folder and
// the 32-bit registry file. The last one stays inside the root, so following it must succeed.
const LinkCase kLinkCases[] = {
    {"PlayerFileLinkedOutside", "drive/ProgramData/Macromedia/x86/NPSWF32.dll", "outside/victim.dll", true},
    {"DriveFolderLinkedOutside", "drive/ProgramData", "outside/ProgramData", true},
    {"RegistryFileLinkedOutside", "registry/Registry32/HKEY_LOCAL_MACHINE/SOFTWARE/Macromedia.ini",
     "outside/Macromedia.ini", true},
    {"FolderLinkedWithinTheRoot", "drive/ProgramData", "machine/elsewhere", false},
};

// Catches a repair that writes through a link under the machine root to a
// file outside it (replacing the file and changing its mode), and a refused
// write that is not reported as a failure with its cause.
TEST_P(RepairLinkTest, NeverWritesOutsideTheMachineRoot)
{
    const LinkCase& c = GetParam();
    qputenv("TORVANE_MACHINE_ARCH", "x86");
    // This is the parent of the machine root; the outside folder is made there, beside the root.
    const QString base = QFileInfo(machineRoot()).path();
    makeFile(base + "/outside/victim.dll", "precious");
    makeFile(base + "/outside/ProgramData/Macromedia/x86/NPSWF32.dll", "precious");
    makeFile(base + "/outside/Macromedia.ini", "[FlashPlayerPlugin]\nVersion=1\n");
    ASSERT_TRUE(QDir().mkpath(machineRoot() + "/elsewhere"));
    // Every outside file gets an unusual mode, so a chmod by the repair shows up as a changed
    // snapshot.
    for (const auto& [path, content] : snapshot(base + "/outside")) {
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup));
    }
    const QString link = machineRoot() + "/" + c.link;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    // The link's parent folder is made first, because link() creates no folders.
    ASSERT_TRUE(QFile::link(base + "/" + c.target, link));
    const auto before = snapshot(base + "/outside");

    QInstallThread worker;
    makeQuick(worker);
    worker.setKinds({PlayerPlugin});
    const TaskLog log = runTask(worker, 1);

    // The outside files must stay unchanged whether or not the link was refused.
    EXPECT_EQ(snapshot(base + "/outside"), before);
    if (c.refused) {
        // Only Plugin on x86 was chosen, so exactly one failure, (PlayerPlugin, false), is
        // allowed.
        ASSERT_EQ(failedKinds(log.failures), (QList<std::pair<int, bool>>{{PlayerPlugin, false}}));
        EXPECT_TRUE(log.failures.first().reason.contains("outside the machine root"))
            << log.failures.first().reason.toStdString();
    } else {
        EXPECT_TRUE(log.failures.isEmpty()) << log.failures.value(0).reason.toStdString();
        // The x86 player folder is drive/ProgramData/Macromedia/x86. With ProgramData linked to
        // elsewhere, the copy lands at elsewhere/Macromedia/x86/NPSWF32.dll.
        EXPECT_EQ(testenv::readFile(machineRoot() + "/elsewhere/Macromedia/x86/NPSWF32.dll"),
                  testenv::readFile(":/Flash/x86/NPSWF32.dll"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RepairLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& testInfo) {
                             return testInfo.param.name;
                         });

// Catches a stopped repair that carries on, reports the kinds it never
// installed as done, or returns from stop() while still writing.
TEST_F(EngineTest, StopDuringARepairPause)
{
    QInstallThread worker;
    std::promise<void> inSecondPause;
    int pauses = 0;
    // The hook runs on the worker's thread and returns the pause to take. Every pause but the
    // second returns 0; the second signals the test and asks for 600000 ms, which holds the worker
    // there.
    worker.setPauseHook([&](int) {
        if (++pauses == 2) {
            inSecondPause.set_value();
            return 600000;
        }
        return 0;
    });
    worker.setKinds({PlayerActiveX, PlayerPepper, PlayerPlugin});
    TaskRecorder recorder(worker);
    ASSERT_TRUE(worker.startTask(1));
    // Blocks until the worker is inside the second pause, so stop() always lands at the same
    // point.
    inSecondPause.get_future().wait();

    EXPECT_TRUE(worker.stop());
    EXPECT_TRUE(worker.isFinished());
    // Delivers the signals the worker queued to the recorder before the log is read.
    QCoreApplication::sendPostedEvents();

    const TaskLog& log = recorder.log;
    // Stopped in the second pause, the 64-bit view holds ActiveX and Pepper. Plugin there and all
    // three 32-bit kinds are reported as failed in repair order, and the x86 folder is never made.
    EXPECT_EQ(failedKinds(log.failures),
              (QList<std::pair<int, bool>>{{2, true}, {1, false}, {3, false}, {2, false}}));
    EXPECT_EQ(registryGroups(RegistryView::View64),
              QStringList({"FlashPlayer", "FlashPlayerActiveX", "FlashPlayerPepper"}));
    EXPECT_FALSE(QFileInfo::exists(playerFolder("x86")));
    EXPECT_EQ(log.events.mid(log.events.size() - 2), QStringList({"result", "finished"}));
}

// Catches repair pauses outside 500..2500 ms in steps of 500.
TEST_F(EngineTest, RepairPausesFollowTheRandomNumbers)
{
    qputenv("TORVANE_MACHINE_ARCH", "x86");
    QInstallThread worker;
    QList<int> asked;
    worker.setPauseHook([&](int ms) {
        asked << ms;
        return 0;
    });
    int next = 0;
    const int draws[] = {0, 4, 12};
    worker.setRandomSource([&] { return draws[next++ % 3]; });
    worker.setKinds({PlayerActiveX, PlayerPlugin});
    runTask(worker, 1);
    // The expected list fits 500 + (draw % 5) * 500: 0 gives 500, 4 gives 2500, and 12, with
    // remainder 2, gives 1500.
    EXPECT_EQ(asked, QList<int>({500, 2500, 1500}));
}

} // namespace
