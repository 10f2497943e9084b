// The check run: the registration model, the six checks, their progress and
// the stop protocol.

#include "EngineFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaMethod>
#include <QFile>
#include <QSettings>

#include <future>

namespace {

using plat::RegistryView;
using Results = QList<bool>;

struct CheckCase
{
    const char* name;
    std::function<void(EngineTest&)> arrange;
    Results expected;
    QList<int> kinds; // the model's keys afterwards
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckRunTest : public EngineTest, public ::testing::WithParamInterface<CheckCase>
{
};

void soundAll(EngineTest& t)
{
    for (const int kind : {PlayerActiveX, PlayerPlugin, PlayerPepper}) {
        t.registerSoundPlayer(kind);
    }
}

const CheckCase kCheckCases[] = {
    // All three registrations sound: nothing may fail.
    {"AllSound", soundAll, {true, true, true, true, true, true}, {1, 2, 3}},
    // No Macromedia key at all: only "no outdated record" holds.
    {"NoKey", [](EngineTest&) {}, {false, false, false, true, false, false}, {}},
    // Two of three kinds: "installed" wants all three.
    {"TwoKinds",
     [](EngineTest& t) {
         t.registerSoundPlayer(PlayerActiveX);
         t.registerSoundPlayer(PlayerPepper);
     },
     {false, true, true, true, true, true},
     {1, 3}},
    // An empty player file exists (check 2) but cannot have loaded (check 6).
    {"EmptyPlayerFile",
     [](EngineTest& t) {
         soundAll(t);
         t.registerSoundPlayer(PlayerPlugin, [&](std::map<QString, QVariant>& values) {
             const QString path = values["PlayerPath"].toString() + ".empty";
             t.makeFile(path, QByteArray());
             values["PlayerPath"] = path;
         });
     },
     {true, true, true, true, true, false},
     {1, 2, 3}},
    // A player path that names nothing fails "loaded" and "loaded into the browser".
    {"MissingPlayerFile",
     [](EngineTest& t) {
         soundAll(t);
         t.registerSoundPlayer(PlayerPepper, [](std::map<QString, QVariant>& values) {
             values["PlayerPath"] = "/nowhere/pep.dll";
         });
     },
     {true, false, true, true, true, false},
     {1, 2, 3}},
    // Any flag set fails the settings check; isPartner is one the old repair never wrote.
    {"PartnerFlag",
     [](EngineTest& t) {
         soundAll(t);
         t.registerSoundPlayer(PlayerActiveX,
                               [](std::map<QString, QVariant>& values) { values["isPartner"] = 1; });
     },
     {true, true, true, true, false, true},
     {1, 2, 3}},
    // An outdated version fails the update check only.
    {"OutdatedVersion",
     [](EngineTest& t) {
         soundAll(t);
         t.registerSoundPlayer(PlayerPlugin,
                               [](std::map<QString, QVariant>& values) { values["Version"] = "32.0.0.465"; });
     },
     {true, true, true, false, true, true},
     {1, 2, 3}},
    // A group that differs only in letter case is somebody else's: not read.
    {"GroupInOtherCase",
     [](EngineTest& t) {
         soundAll(t);
         const auto settings = plat::openRegistry(QLatin1String(kMacromediaKey), RegistryView::View32);
         settings->remove("FlashPlayerActiveX");
         settings->sync();
         t.writeGroup(
             RegistryView::View32, "flashplayerActiveX",
             {{"PlayerPath", settings->value("FlashPlayerPlugin/PlayerPath")}, {"Version", "34.0.0.242"}});
     },
     {false, true, true, true, true, true},
     {2, 3}},
    // Registrations in the 64-bit view only are not what the 32-bit product sees.
    {"Only64BitView",
     [](EngineTest& t) {
         t.makeFile(t.playerFolder("x64") + "/NPSWF64.dll", "player");
         t.writeGroup(RegistryView::View64, "FlashPlayerPlugin",
                      {{"PlayerPath", t.playerFolder("x64") + "/NPSWF64.dll"}, {"Version", "34.0.0.242"}});
     },
     {false, false, false, true, false, false},
     {}},
};

// Catches a check with the wrong criterion, the wrong view, a case-folding
// group match, or a result reported out of order: the texts, the progress
// 8..96 and the six results per fixture.
TEST_P(CheckRunTest, SixChecks)
{
    const CheckCase& c = GetParam();
    c.arrange(*this);

    QInstallThread worker;
    makeQuick(worker);
    const TaskLog log = runTask(worker, 0);

    EXPECT_EQ(log.texts, checkTexts());
    EXPECT_EQ(log.results, c.expected);
    EXPECT_EQ(log.progress, QList<int>({8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    QStringList perCheck = {"checking", "progress", "progress", "item"};
    QStringList expectedEvents;
    for (int i = 0; i < 6; ++i) {
        expectedEvents << perCheck;
    }
    expectedEvents << "finished";
    EXPECT_EQ(log.events, expectedEvents);
    EXPECT_EQ(worker.infos().keys(), c.kinds);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckRunTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& testInfo) {
                             return testInfo.param.name;
                         });

// Catches a model that mixes up fields or kinds.
TEST_F(EngineTest, ModelHoldsTheRegistrations)
{
    registerSoundPlayer(PlayerPepper, [](std::map<QString, QVariant>& values) {
        values["Version"] = "34.0.0.251";
        values["isMSR"] = 2;
        values["isMSI"] = 3;
        values["isScriptDebugger"] = "x"; // not a number: 0
    });
    QInstallThread worker;
    makeQuick(worker);
    runTask(worker, 0);

    const PlayerInfos infos = worker.infos();
    ASSERT_EQ(infos.keys(), QList<int>({PlayerPepper}));
    const PlayerInfo& info = infos[PlayerPepper];
    EXPECT_EQ(info.name, "FlashPlayerPepper");
    EXPECT_EQ(info.version, "34.0.0.251");
    EXPECT_TRUE(info.playerPath.endsWith("/FlashPlayerPepper.bin"));
    EXPECT_TRUE(info.exists);
    EXPECT_FALSE(info.outdated);
    EXPECT_EQ(info.isMSR, 2);
    EXPECT_EQ(info.isMSI, 3);
    EXPECT_EQ(info.isPartner, 0);
    EXPECT_EQ(info.isScriptDebugger, 0);
}

struct VersionCase
{
    const char* version;
    bool outdated;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << '"' << c.version << '"';
}

class VersionTest : public ::testing::TestWithParam<VersionCase>
{
};

// Catches the joined-digits comparison, which calls 35.0.0.1 and 34.1.0.1 old
// and 11.2.202.644 new, and texts that are no version passing as current. In
// an optimised build it also catches a suffix index read through
// QVersionNumber::fromString, which Qt declares pure: the index is never
// read back there, so every version counted as old.
TEST_P(VersionTest, OutdatedAgainst34_0_0_242)
{
    EXPECT_EQ(isPlayerVersionOutdated(QString::fromUtf8(GetParam().version)), GetParam().outdated)
        << GetParam().version;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionTest,
                         ::testing::Values(VersionCase{"34.0.0.241", true}, VersionCase{"32.0.0.465", true},
                                           VersionCase{"34.0.0.242", false}, VersionCase{"34.0.0.251", false},
                                           VersionCase{"34.1.0.1", false}, VersionCase{"35.0.0.1", false},
                                           VersionCase{"11.2.202.644", true}, VersionCase{"34", true},
                                           VersionCase{"34.0.0.242.1", false}, VersionCase{"", true},
                                           VersionCase{"abc", true}, VersionCase{"34,0,0,242", true},
                                           VersionCase{"34.0.0.242beta", true},
                                           VersionCase{"34.0.0.242\n", true},
                                           VersionCase{" 34.0.0.242", true}, VersionCase{"34..0.242", true},
                                           VersionCase{"34.0.0.242.", true}, VersionCase{".34.0.0.242", true},
                                           VersionCase{"\xD9\xA3\xD9\xA4.0.0.242", true},
                                           VersionCase{"034.0.0.242", false}, VersionCase{"35..0", true}));

// Catches a stop that lets the interrupted check report, lets later checks run,
// swallows finished(), or returns while the thread still runs.
TEST_F(EngineTest, StopDuringAPause)
{
    soundAll(*this);
    QInstallThread worker;
    std::promise<void> inThirdPause;
    int pauses = 0;
    worker.setPauseHook([&](int) {
        if (++pauses == 3) {
            inThirdPause.set_value();
            return 600000;
        }
        return 0;
    });
    TaskRecorder recorder(worker);
    ASSERT_TRUE(worker.startTask(0));
    inThirdPause.get_future().wait();

    EXPECT_TRUE(worker.stop());
    EXPECT_TRUE(worker.isFinished());
    QCoreApplication::sendPostedEvents();

    const TaskLog& log = recorder.log;
    EXPECT_EQ(log.texts, checkTexts().mid(0, 3));
    EXPECT_EQ(log.results, Results({true, true}));
    EXPECT_EQ(log.finishedCount, 1);
    EXPECT_EQ(log.events.last(), "finished");
}

// Catches a stop that waits for nothing or blocks when no task runs, and a
// stop that leaves the worker unable to start again.
TEST_F(EngineTest, StopWhileIdleThenRunAgain)
{
    QInstallThread worker;
    makeQuick(worker);
    EXPECT_TRUE(worker.stop());
    const TaskLog log = runTask(worker, 0);
    EXPECT_EQ(log.results.size(), 6);
    EXPECT_EQ(log.finishedCount, 1);
}

// Catches a second run that starts from the first run's model or progress.
TEST_F(EngineTest, SecondRunStartsAfresh)
{
    soundAll(*this);
    QInstallThread worker;
    makeQuick(worker);
    runTask(worker, 0);
    ASSERT_EQ(worker.infos().size(), 3);

    QFile::remove(plat::registryFilePath(QLatin1String(kMacromediaKey), RegistryView::View32));
    const TaskLog second = runTask(worker, 0);
    EXPECT_TRUE(worker.infos().isEmpty());
    EXPECT_EQ(second.progress.first(), 8);
    EXPECT_EQ(second.results, Results({false, false, false, true, false, false}));
}

// Catches pauses outside the documented range: every check waits
// 1000 + rand() mod 2000 milliseconds.
TEST_F(EngineTest, CheckPausesFollowTheRandomNumbers)
{
    QInstallThread worker;
    QList<int> asked;
    worker.setPauseHook([&](int ms) {
        asked << ms;
        return 0;
    });
    int next = 0;
    const int draws[] = {0, 1999, 2000, 4001, 123456, 7};
    worker.setRandomSource([&] { return draws[next++ % 6]; });
    runTask(worker, 0);
    EXPECT_EQ(asked, QList<int>({1000, 2999, 1000, 1001, 2456, 1007}));
}

// Catches a restart from a slot of finished() that is refused (or lost) because
// the thread had not quite ended when the queued signal arrived.
TEST_F(EngineTest, RestartFromTheFinishedSlot)
{
    QInstallThread worker;
    makeQuick(worker);
    int finished = 0;
    bool restarted = false;
    QObject context;
    QObject::connect(&worker, &QInstallThread::finished, &context, [&] {
        if (++finished == 1) {
            restarted = worker.startTask(0);
        }
    });
    ASSERT_TRUE(worker.startTask(0));
    QDeadlineTimer deadline(60000);
    while (finished < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(finished, 2);
}

// Catches a task started over one that is still at work.
TEST_F(EngineTest, NoStartWhileATaskRuns)
{
    QInstallThread worker;
    std::promise<void> paused;
    worker.setPauseHook([&](int) {
        paused.set_value();
        return 600000;
    });
    ASSERT_TRUE(worker.startTask(0));
    paused.get_future().wait();
    EXPECT_FALSE(worker.startTask(1));
    EXPECT_TRUE(worker.stop());
}

// Catches a string-based connection to "finished()" that lands on QThread's
// signal, which comes after the thread body and carries no task order.
TEST_F(EngineTest, FinishedByNameIsTheWorkersSignal)
{
    EXPECT_GE(QInstallThread::staticMetaObject.indexOfSignal("finished()"),
              QInstallThread::staticMetaObject.methodOffset());
    EXPECT_EQ(QInstallThread::staticMetaObject.indexOfSignal("finished()"),
              QMetaMethod::fromSignal(&QInstallThread::finished).methodIndex());
}

} // namespace
