// The asynchronous file logger: file bytes, levels, draining and lifetime.

#include "logger.h"
#include "ZoneGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using testenv::ZoneGuard;

// Every test hands the logger its folder as a wide string with a trailing '/' added.
std::wstring prefixOf(const QTemporaryDir& dir)
{
    return (dir.path() + "/").toStdWString();
}

// Only files ending in .log count, sorted by name, so other entries in the folder are ignored.
QStringList logFiles(const QString& dir)
{
    return QDir(dir).entryList({"*.log"}, QDir::Files, QDir::Name);
}

// Expects exactly one log file. With none it returns an empty array, so the caller's comparison
// fails instead of crashing. With several it still reads the first by name.
QByteArray onlyFile(const QString& dir)
{
    const QStringList files = logFiles(dir);
    EXPECT_EQ(files.size(), 1) << files.join(",").toStdString();
    if (files.isEmpty()) {
        return QByteArray();
    }
    QFile file(dir + "/" + files.first());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Encodes text as UTF-16 little-endian, low byte first, to match the FF FE mark. For example 'A'
// (0x0041) becomes 41 00. QString already stores characters beyond the BMP as surrogate pairs, so
// no extra step is needed for them.
QByteArray utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The lines of a log file without BOM, decoded.
QStringList linesOf(const QByteArray& bytes)
{
    QByteArray body = bytes;
    // Every FF FE pair is removed, not only the first, so a file with a second byte-order mark
    // after appended lines decodes too.
    body.replace(QByteArray("\xFF\xFE", 2), QByteArray());
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    QStringList lines = text.split("\r\n");
    // Lines end in CRLF, so the final terminator leaves one empty element to drop. For example
    // "a\r\nb\r\n" splits to a, b and an empty string, leaving a and b.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Builds one record by hand, bypassing the QLOG macros, so its time, file and line are fixed
// values the expected text can spell out.
std::shared_ptr<qorv::LogInfo> record(int level, std::int64_t time, const std::wstring& message,
                                      const std::string& file = "/src/module/File.cpp", int line = 42)
{
    auto info = std::make_shared<qorv::LogInfo>();
    info->level = level;
    info->line = line;
    info->time = time;
    info->file = file;
    info->message = message;
    return info;
}

// 2024-01-31 01:02:03 in Shanghai (UTC+8, no daylight saving).
constexpr std::int64_t kFixedTime = 1706630400 + 3723;

} // namespace

// Fault: any change to the byte layout breaks the tools that read these files.
TEST(Logger, ExactBytesOfOneRecord)
{
    // Pins the zone named in kFixedTime's comment, so the record's time formats as 01:02:03 on any
    // host.
    ZoneGuard zone("Asia/Shanghai");
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    // Taken before the first write: the file name must be within 5 seconds of this. The name
    // follows the moment of writing, not the record's 2024 time.
    const QDateTime before = QDateTime::currentDateTime();
    log.push_log(record(qorv::error, kFixedTime, L"hello 世界"));
    // Reading only after close, so that the writer has put everything in the file.
    log.close();

    const QStringList files = logFiles(dir.path());
    ASSERT_EQ(files.size(), 1);
    const QRegularExpression name("^(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)\\.log$");
    const auto match = name.match(files.first());
    ASSERT_TRUE(match.hasMatch()) << files.first().toStdString();
    const QDateTime named = QDateTime::fromString(match.captured(1), "yyyy-MM-dd-HH-mm-ss");
    EXPECT_LE(qAbs(named.secsTo(before)), 5) << "the name is the local time of the first write";

    // The expected file is the byte-order mark, then the line in UTF-16LE. There are two blanks
    // after the time and "::" after the label.
    QByteArray expected("\xFF\xFE", 2);
    expected += utf16("2024-01-31 01:02:03  error::hello 世界 (/src/module/File.cpp:42)\r\n");
    EXPECT_EQ(onlyFile(dir.path()), expected);
}

TEST(Logger, LabelsAndLineShapes)
{
    ZoneGuard zone("Asia/Shanghai");
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    // Levels 9 and -1 have no label; their lines have a single blank and a single colon before the
    // message.
    const struct
    {
        int level;
        const wchar_t* message;
        const char* line;
    } cases[] = {
        {qorv::none, L"m", "2024-01-31 01:02:03  none::m (f.cpp:7)"},
        {qorv::error, L"m", "2024-01-31 01:02:03  error::m (f.cpp:7)"},
        {qorv::warning, L"m", "2024-01-31 01:02:03  warning::m (f.cpp:7)"},
        {qorv::info, L"", "2024-01-31 01:02:03  info:: (f.cpp:7)"},
        {qorv::debug, L"m", "2024-01-31 01:02:03  debug::m (f.cpp:7)"},
        {qorv::exception, L"m", "2024-01-31 01:02:03  exception::m (f.cpp:7)"},
        {9, L"m", "2024-01-31 01:02:03 :m (f.cpp:7)"},
        {-1, L"m", "2024-01-31 01:02:03 :m (f.cpp:7)"},
    };
    for (const auto& c : cases) {
        log.push_log(record(c.level, kFixedTime, c.message, "f.cpp", 7));
    }
    // A record of a later second still goes into the same file.
    log.push_log(record(qorv::info, kFixedTime + 3600, L"later", "f.cpp", 7));
    log.close();
    const QStringList lines = linesOf(onlyFile(dir.path()));
    // One more line than cases: the record an hour later, shown as 02:02:03 in the same file.
    ASSERT_EQ(lines.size(), int(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[int(i)], QString::fromUtf8(cases[i].line));
    }
    EXPECT_EQ(lines.last(), QStringLiteral("2024-01-31 02:02:03  info::later (f.cpp:7)"));
}

TEST(Logger, NonBmpCharacterBecomesASurrogatePair)
{
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    // The file name is the UTF-8 form of U+1F600, so both the message and the file name go through
    // the wide conversion.
    log.push_log(record(qorv::info, kFixedTime, L"\U0001F600", "\xF0\x9F\x98\x80.cpp"));
    log.close();
    const QByteArray bytes = onlyFile(dir.path());
    // U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
    // 0xDC00 + 0x200 = 0xDE00. Little-endian, that gives 3D D8 00 DE.
    const QByteArray pair("\x3D\xD8\x00\xDE", 4);
    EXPECT_EQ(bytes.count(pair), 2) << "in the message and in the file name";
    EXPECT_EQ(bytes.indexOf(QByteArray("\x00\x00\x01\x00", 4)), -1) << "no UTF-32 unit leaks through";
}

TEST(Logger, WideFormatting)
{
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    // In this wide format %s takes a wide string; the result must read 键=7, done.
    QLOG_INFO(L"%s=%d, %s", L"键", 7, L"done");
    QLOG_ERROR(L"no arguments");
    // %% must come out as a single %.
    QLOG_WARNING(L"%d%%", 100);
    log.close();
    const QStringList lines = linesOf(onlyFile(dir.path()));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" info::键=7, done (")));
    // __LINE__ - 7 points at the QLOG_INFO call above. The macro records the caller's file and
    // line, so moving either line breaks this check.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("LoggerTest.cpp:%1)").arg(__LINE__ - 7)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" error::no arguments (")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" warning::100% (")));
}

TEST(Logger, DebugRecordsNeedDebugMode)
{
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    QLOG_DEBUG(L"hidden %d", 1);
    QLOG_EXCEPTION(L"hidden %d", 2);
    QLOG_INFO(L"shown");
    // The debug mode is static and also opens exception records. It is switched off again below so
    // it does not leak into later tests.
    qorv::logger::setDebugModel(true);
    QLOG_DEBUG(L"debug %d", 3);
    QLOG_EXCEPTION(L"exception %d", 4);
    qorv::logger::setDebugModel(false);
    QLOG_DEBUG(L"hidden again");
    log.close();
    const QStringList lines = linesOf(onlyFile(dir.path()));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(" info::shown ("));
    EXPECT_TRUE(lines[1].contains(" debug::debug 3 ("));
    EXPECT_TRUE(lines[2].contains(" exception::exception 4 ("));
}

// Fault: close returning before the queue is written loses the last records.
TEST(Logger, CloseDrainsTheQueueInOrder)
{
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    // A thousand records queue up faster than they are written, so the count below only holds if
    // close writes the whole queue first.
    for (int i = 0; i < 1000; ++i) {
        QLOG_INFO(L"record %d", i);
    }
    log.close();
    const QStringList lines = linesOf(onlyFile(dir.path()));
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(lines[i].contains(QStringLiteral(" info::record %1 (").arg(i))) << lines[i].toStdString();
    }
    // After close the record must not reach the file, which still holds 1000 lines.
    QLOG_INFO(L"after close");
    EXPECT_EQ(linesOf(onlyFile(dir.path())).size(), 1000) << "records after close are dropped";
}

TEST(Logger, ProducersOnManyThreads)
{
    QTemporaryDir dir;
    qorv::logger log(prefixOf(dir));
    std::vector<std::thread> threads;
    // Four threads of 500 records give 2000 lines. Lines from different threads may interleave;
    // only each thread's own order is checked.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                QLOG_WARNING(L"thread %d record %d", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    log.close();
    const QStringList lines = linesOf(onlyFile(dir.path()));
    ASSERT_EQ(lines.size(), 2000);
    int next[4] = {0, 0, 0, 0};
    const QRegularExpression pattern("thread (\\d) record (\\d+) \\(");
    for (const QString& line : lines) {
        const auto m = pattern.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        // next[t] holds the number that thread t's next line must carry.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "each thread's records keep their order";
    }
}

// Fault: a missing folder must neither crash nor stop later records once the
// folder exists.
TEST(Logger, MissingFolderGivesNoFileUntilItExists)
{
    QTemporaryDir base;
    const QString folder = base.path() + "/later";
    // The folder does not exist yet, so neither record can be written.
    qorv::logger log((folder + "/").toStdWString());
    QLOG_ERROR(L"lost");
    log.push_log(record(qorv::error, kFixedTime, L"lost too"));
    // close() returns once the writer has tried both records.
    log.close();
    // Nothing may be created, not even the folder itself.
    EXPECT_TRUE(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    ASSERT_TRUE(QDir().mkpath(folder));
    // init on a closed logger starts it again; the new record goes into a new file in the now
    // existing folder.
    log.init((folder + "/").toStdWString());
    QLOG_ERROR(L"kept");
    log.close();
    const QStringList lines = linesOf(onlyFile(folder));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(" error::kept ("));
}

// A file of the same name gets the new lines after its old end, behind a
// second byte-order mark.
TEST(Logger, ExistingFileIsAppended)
{
    QTemporaryDir dir;
    const std::time_t now = std::time(nullptr);
    QStringList names;
    // Creates twelve files, one for each second from one before now to ten after. Whichever second
    // the logger's name takes, a file of that name already holds "OLD".
    for (std::time_t t = now - 1; t <= now + 10; ++t) {
        const QString name = QDateTime::fromSecsSinceEpoch(t).toString("yyyy-MM-dd-HH-mm-ss") + ".log";
        QFile file(dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OLD");
        names << name;
    }
    qorv::logger log(prefixOf(dir));
    QLOG_INFO(L"new");
    log.close();
    int appended = 0;
    for (const QString& name : names) {
        QFile file(dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (bytes == "OLD") {
            continue;
        }
        ++appended;
        EXPECT_TRUE(bytes.startsWith(QByteArray("OLD\xFF\xFE", 5)));
        // mid(3) drops "OLD", leaving the new byte-order mark and exactly one line.
        EXPECT_EQ(linesOf(bytes.mid(3)).size(), 1);
    }
    // Only the file named for the logger's second changes; the other eleven keep their "OLD".
    EXPECT_EQ(appended, 1);
}

// Fault: the static log call reached a destroyed logger through its callback.
TEST(Logger, DestroyedLoggerIsNoLongerCalled)
{
    QTemporaryDir dir;
    {
        qorv::logger log(prefixOf(dir));
        QLOG_INFO(L"one");
    }
    // The logger was destroyed at the end of the scope above. These calls must neither reach it
    // nor write anything.
    QLOG_INFO(L"after destruction");
    QLOG_ERROR(L"%s", L"still nothing");
    const QStringList lines = linesOf(onlyFile(dir.path()));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(" info::one ("));
}

// Fault: a second init on a running logger started a second writer and lost
// the first thread object (terminate).
TEST(Logger, SecondInitIsHarmless)
{
    QTemporaryDir first;
    QTemporaryDir second;
    qorv::logger log(prefixOf(first));
    // A second init while running is ignored, so the record goes to the first folder.
    log.init(prefixOf(second));
    QLOG_INFO(L"where");
    log.close();
    EXPECT_EQ(linesOf(onlyFile(first.path())).size(), 1);
    EXPECT_TRUE(logFiles(second.path()).isEmpty());
    // Closing an already closed logger must return quietly.
    log.close();
}

TEST(Logger, NotRunningDropsRecords)
{
    QTemporaryDir dir;
    // A logger built without a folder never runs, so records pushed to it leave no file.
    qorv::logger idle;
    QLOG_ERROR(L"dropped: the logger never started");
    idle.push_log(record(qorv::error, kFixedTime, L"dropped"));
    idle.close();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(Logger, InstanceIsOneObject)
{
    const auto& first = qorv::logger::Instance();
    ASSERT_TRUE(first);
    // Both calls must yield the same shared object.
    EXPECT_EQ(first.get(), qorv::logger::Instance().get());
}
