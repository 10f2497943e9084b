#include "QGlobal.h"
#include "QHistoryItem.h"
#include "QPlayPage.h"
#include "RecordingLink.h"

#include "CSetting.h"

#include "ModalHelper.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class PlayPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGlobal::init();
        m_cachePath = QGlobal::dataPath() + QStringLiteral("/cache.ini");
        QFile::remove(m_cachePath);
        CSetting::init(m_cachePath);
        m_files = QDir::tempPath() + QStringLiteral("/play_page_files");
        QDir(m_files).removeRecursively();
        QDir().mkpath(m_files);
    }

    void TearDown() override
    {
        CSetting::release();
        QFile::remove(m_cachePath);
        QDir(m_files).removeRecursively();
    }

    // A page that talks to the recorder instead of the browser.
    std::unique_ptr<QPlayPage> makePage()
    {
        auto page = std::make_unique<QPlayPage>();
        page->setBrowserLink(&m_link);
        return page;
    }

    QString makeFile(const QString& name)
    {
        const QString path = m_files + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("FWS");
        return path;
    }

    static QStringList rowPaths(const QPlayPage& page)
    {
        QStringList paths;
        for (QHistoryItem* row : page.historyItems()) {
            paths.append(row->path());
        }
        return paths;
    }

    static QStringList storedHistory()
    {
        return CSetting::getStringList(QStringLiteral("default"), QStringLiteral("history"), QStringList());
    }

    static void drop(QPlayPage& page, const QList<QUrl>& urls, QWidget* target = nullptr)
    {
        auto* frame = page.findChild<QFrame*>(QStringLiteral("frameFile"));
        ASSERT_NE(frame, nullptr);
        QMimeData data;
        data.setUrls(urls);
        QWidget* receiver = target ? target : frame;
        const QPoint pos = receiver->rect().center();
        QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        QDropEvent dropEvent(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &dropEvent);
    }

    RecordingLink m_link;
    QString m_cachePath;
    QString m_files;
};

// Catches file addresses built by pasting the path behind "file:///": a name
// with '#', '?' or '%' would open another file, and a Linux path would get
// four slashes.
TEST_F(PlayPageTest, FileMessageIsAnEncodedFileUrl)
{
    const struct
    {
        QString path;
        QString message;
    } cases[] = {
        {QStringLiteral("/tmp/x/a b#1.swf"), QStringLiteral("url:file:///tmp/x/a%20b%231.swf")},
        {QStringLiteral("/tmp/x/what?.swf"), QStringLiteral("url:file:///tmp/x/what%3F.swf")},
        {QStringLiteral("/tmp/x/100%.swf"), QStringLiteral("url:file:///tmp/x/100%25.swf")},
        {QStringLiteral("/tmp/动画/片.swf"),
         QStringLiteral("url:file:///tmp/%E5%8A%A8%E7%94%BB/%E7%89%87.swf")},
    };
    auto page = makePage();
    for (const auto& c : cases) {
        EXPECT_EQ(QPlayPage::fileMessage(c.path), c.message) << c.path.toStdString();
        m_link.messages.clear();
        page->playFile(c.path);
        EXPECT_EQ(m_link.messages, QStringList{c.message}) << c.path.toStdString();
        EXPECT_EQ(QUrl(c.message.mid(4)).toLocalFile(), c.path);
    }
}

// Catches a history that keeps duplicates, does not move a replayed file to
// the top, or folds paths that differ only in letter case.
TEST_F(PlayPageTest, PlayingMovesTheFileToTheTopWithoutDuplicates)
{
    auto page = makePage();
    const QStringList played = {QStringLiteral("/a.swf"), QStringLiteral("/b.swf"), QStringLiteral("/c.swf"),
                                QStringLiteral("/a.swf"), QStringLiteral("/A.swf")};
    for (const QString& path : played) {
        page->playFile(path);
    }
    const QStringList expected = {QStringLiteral("/A.swf"), QStringLiteral("/a.swf"),
                                  QStringLiteral("/c.swf"), QStringLiteral("/b.swf")};
    EXPECT_EQ(page->history(), expected);
    EXPECT_EQ(storedHistory(), expected);
    EXPECT_EQ(rowPaths(*page), expected);
    EXPECT_EQ(m_link.messages.size(), played.size());
}

// Catches a history trimmed to what is shown, more than six rows, and a
// removal that does not bring the next stored entry into view.
TEST_F(PlayPageTest, TenStoredSixShownAndRemovalBringsTheSeventh)
{
    auto page = makePage();
    QStringList newestFirst;
    for (int i = 0; i < 10; ++i) {
        const QString path = QStringLiteral("/f%1.swf").arg(i);
        page->playFile(path);
        newestFirst.prepend(path);
    }
    EXPECT_EQ(storedHistory(), newestFirst);
    EXPECT_EQ(rowPaths(*page), newestFirst.mid(0, 6));

    QList<QHistoryItem*> rows = page->historyItems();
    ASSERT_EQ(rows.size(), 6);
    auto* close = rows.at(2)->findChild<QPushButton*>(QStringLiteral("btnHistoryClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);

    newestFirst.removeAt(2);
    EXPECT_EQ(storedHistory(), newestFirst);
    EXPECT_EQ(rowPaths(*page), newestFirst.mid(0, 6));
    EXPECT_EQ(rowPaths(*page).last(), QStringLiteral("/f3.swf"));
    EXPECT_EQ(m_link.messages.size(), 10) << "removing must not play";
}

// Catches a history that does not survive a restart when paths hold commas
// (the list separator of the INI file), quotes, a leading '@' or non-ASCII.
TEST_F(PlayPageTest, HistoryRoundTripsThroughCacheIni)
{
    const QStringList paths = {QStringLiteral("/home/u/a,b.swf"), QStringLiteral("/home/u/动画 片/影片.swf"),
                               QStringLiteral("/home/u/\"q\".swf"), QStringLiteral("@Invalid()"),
                               QStringLiteral("/home/u/x, y, z.swf")};
    {
        auto page = makePage();
        for (const QString& path : paths) {
            page->playFile(path);
        }
    }
    CSetting::release();
    ASSERT_TRUE(QFile::exists(m_cachePath));
    CSetting::init(m_cachePath);
    auto reloaded = makePage();
    QStringList newestFirst = paths;
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(reloaded->history(), newestFirst);

    // A single entry with a comma must not come back split.
    {
        auto page = makePage();
        for (const QString& path : paths) {
            QHistoryItem row(path);
            page->removeHistory(&row);
        }
        page->playFile(QStringLiteral("/only,one.swf"));
    }
    CSetting::release();
    CSetting::init(m_cachePath);
    EXPECT_EQ(makePage()->history(), QStringList{QStringLiteral("/only,one.swf")});
}

// Catches a dialog that ignores the remembered folder, a cancel that plays
// or stores something, and a drop that changes the remembered folder.
TEST_F(PlayPageTest, FileDialogRemembersTheFolderAndDropsDoNot)
{
    ASSERT_TRUE(QDir().mkpath(QGlobal::desktopPath()));
    auto page = makePage();
    QStringList folders;
    QString answer;
    page->setFileDialog(
        [&](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
            EXPECT_EQ(parent, page.get());
            EXPECT_EQ(caption, QStringLiteral("选择文件"));
            EXPECT_EQ(filter, QStringLiteral("Files(*.swf *.pdf)"));
            folders.append(folder);
            return answer;
        });
    auto* button = page->findChild<QPushButton*>(QStringLiteral("btnSelectFile"));
    ASSERT_NE(button, nullptr);

    answer.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(m_link.messages.isEmpty()) << "a cancelled dialog plays nothing";
    EXPECT_TRUE(storedHistory().isEmpty());

    const QString chosen = makeFile(QStringLiteral("chosen.swf"));
    answer = chosen;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_link.messages, QStringList{QPlayPage::fileMessage(chosen)});
    EXPECT_EQ(CSetting::getString(QStringLiteral("default"), QStringLiteral("path"), QString()), m_files);

    const QString elsewhere = QDir::tempPath() + QStringLiteral("/dropped/d.swf");
    drop(*page, {QUrl::fromLocalFile(elsewhere)});
    EXPECT_EQ(page->history().first(), elsewhere);
    EXPECT_EQ(CSetting::getString(QStringLiteral("default"), QStringLiteral("path"), QString()), m_files);

    answer.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders.at(0), QGlobal::desktopPath());
    EXPECT_EQ(folders.at(1), QGlobal::desktopPath());
    EXPECT_EQ(folders.at(2), m_files);
}

// Catches a dialog started in a folder that does not exist (it then opens
// elsewhere with the folder's name, "Desktop", in its file name field): the
// remembered folder, else the desktop, else the home folder, each only when
// it is there.
TEST_F(PlayPageTest, FileDialogStartsInAFolderThatExists)
{
    enum Stored { None, Exists, Missing };
    const QString remembered = m_files + QStringLiteral("/remembered");
    const QString desktop = QGlobal::desktopPath();
    ASSERT_NE(desktop, QDir::homePath());
    const struct
    {
        const char* name;
        Stored stored;
        bool desktopExists;
        QString folder;
    } cases[] = {
        {"stored folder and desktop", Exists, true, remembered},
        {"stored folder, no desktop", Exists, false, remembered},
        {"stored folder gone, desktop", Missing, true, desktop},
        {"stored folder gone, no desktop", Missing, false, QDir::homePath()},
        {"nothing stored, desktop", None, true, desktop},
        {"nothing stored, no desktop (a fresh home)", None, false, QDir::homePath()},
    };
    for (const auto& c : cases) {
        CSetting::release();
        QFile::remove(m_cachePath);
        CSetting::init(m_cachePath);
        QDir(remembered).removeRecursively();
        QDir(desktop).removeRecursively();
        if (c.stored != None) {
            CSetting::setValue(QStringLiteral("default"), QStringLiteral("path"), remembered);
        }
        if (c.stored == Exists) {
            ASSERT_TRUE(QDir().mkpath(remembered));
        }
        if (c.desktopExists) {
            ASSERT_TRUE(QDir().mkpath(desktop));
        }
        auto page = makePage();
        QString folder;
        page->setFileDialog([&](QWidget*, const QString&, const QString& start, const QString&) {
            folder = start;
            return QString();
        });
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btnSelectFile")), Qt::LeftButton);
        EXPECT_EQ(folder, c.folder) << c.name;
    }
    QDir(desktop).removeRecursively();
}

// Catches drops that play every file, play a non-local address (an empty
// path for the browser and the history), or are taken outside the frame.
TEST_F(PlayPageTest, DropPlaysTheFirstLocalFileOnly)
{
    const QString a = QStringLiteral("/tmp/drop/a b.swf");
    const QString text = QStringLiteral("/tmp/drop/notes.txt");
    const struct
    {
        const char* name;
        QList<QUrl> urls;
        QStringList history;
    } cases[] = {
        {"three files",
         {QUrl::fromLocalFile(a), QUrl::fromLocalFile("/tmp/drop/b.swf"), QUrl::fromLocalFile("/c.swf")},
         {a}},
        {"a text file", {QUrl::fromLocalFile(text)}, {text}},
        {"a web address first", {QUrl("https://example.com/a.swf"), QUrl::fromLocalFile(a)}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        CSetting::release();
        QFile::remove(m_cachePath);
        CSetting::init(m_cachePath);
        m_link.messages.clear();
        auto page = makePage();
        drop(*page, c.urls);
        EXPECT_EQ(page->history(), c.history) << c.name;
        QStringList messages;
        for (const QString& path : c.history) {
            messages.append(QPlayPage::fileMessage(path));
        }
        EXPECT_EQ(m_link.messages, messages) << c.name;
    }

    auto page = makePage();
    m_link.messages.clear();
    auto* title = page->findChild<QLabel*>(QStringLiteral("labelText21"));
    ASSERT_NE(title, nullptr);
    drop(*page, {QUrl::fromLocalFile(a)}, title);
    EXPECT_TRUE(m_link.messages.isEmpty()) << "only the file frame takes drops";
}

// Catches a drag that the frame refuses, so that no drop would ever arrive.
TEST_F(PlayPageTest, DragEnterIsAccepted)
{
    auto page = makePage();
    auto* frame = page->findChild<QFrame*>(QStringLiteral("frameFile"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->acceptDrops());
    QMimeData data;
    data.setText(QStringLiteral("anything"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
}

// Catches a click on a vanished file that plays it, keeps its row, or warns
// before the row is gone; and a click on an existing file that does not play.
TEST_F(PlayPageTest, ClickOnAMissingFileRemovesTheRowThenWarns)
{
    const QString present = makeFile(QStringLiteral("here.swf"));
    const QString missing = m_files + QStringLiteral("/gone.swf");
    auto page = makePage();
    page->playFile(present);
    page->playFile(missing);
    page->show();
    m_link.messages.clear();

    QString shownText;
    ModalHelper helper(ModalHelper::inspectThen(
        [&](QWidget* modal) {
            auto* label = modal->findChild<QLabel*>(QStringLiteral("labelMsg"));
            shownText = label ? label->text() : QString();
        },
        ModalHelper::click("btnOk")));

    QList<QHistoryItem*> rows = page->historyItems();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows.first()->path(), missing);
    QTest::mouseClick(rows.first(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));

    // At once: the entry and its row are gone, nothing was played, no box yet.
    EXPECT_EQ(page->history(), QStringList{present});
    EXPECT_EQ(storedHistory(), QStringList{present});
    EXPECT_EQ(rowPaths(*page), QStringList{present});
    EXPECT_TRUE(m_link.messages.isEmpty());
    EXPECT_FALSE(helper.answered());

    EXPECT_TRUE(QTest::qWaitFor([&] { return helper.answered() && !helper.modal(); }, 10000));
    EXPECT_EQ(helper.modalClassName(), QStringLiteral("QMsgBox"));
    EXPECT_EQ(shownText, QStringLiteral("gone.swf 不存在！"));

    rows = page->historyItems();
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(rows.first(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 5));
    EXPECT_EQ(m_link.messages, QStringList{QPlayPage::fileMessage(present)});
    EXPECT_EQ(page->history(), QStringList{present});
}

// Catches a page built without the form's object names and geometry, which
// its style sheet and the main window rely on.
TEST_F(PlayPageTest, PageStartsHiddenWithItsForm)
{
    auto page = makePage();
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->objectName(), QStringLiteral("QPlayPage"));
    EXPECT_EQ(page->minimumSize(), QSize(800, 612));
    EXPECT_EQ(page->maximumSize(), QSize(800, 16777215));
    EXPECT_FALSE(page->styleSheet().isEmpty());
    auto* frame = page->findChild<QFrame*>(QStringLiteral("frameFile"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(115, 77, 570, 246));
    auto* history = page->findChild<QFrame*>(QStringLiteral("frameHistory"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->geometry(), QRect(115, 366, 570, 200));
}

} // namespace
