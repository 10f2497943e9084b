// The update dialog: its states, the download of the installer, its check
// against the published SHA-256 and the hand-over to the installer.

#include "QCheckUpdateDialog.h"

#include "CGlobal.h"
#include "ModalHelper.h"
#include "Screenshot.h"
#include "ServicesTestSupport.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using servicestest::labelText;
using servicestest::shownIn;

namespace {

const char kProductId[] = "abc";
// The form's size; more colours than a blank or unstyled dialog shows.
const QSize kUpdateDialogSize(410, 322);
constexpr int kMinColours = 32;

struct Launch
{
    QString program;
    QStringList arguments;
    QByteArray bytes; // the program's bytes when it was started
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records the installer start and the application's end instead of doing them.
class UpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        servicestest::initVestraGlobals();
        servicestest::setProduct(kProductId, "Torvane", "1.0.0");
        launches.clear();
        exits.clear();
        launchSucceeds = true;
        beforeLaunch = nullptr;
        QCheckUpdateDialog::setLauncher([this](const QString& program, const QStringList& arguments) {
            if (beforeLaunch) {
                beforeLaunch();
            }
            launches.push_back({program, arguments, readAll(program)});
            return launchSucceeds;
        });
        QCheckUpdateDialog::setQuitter([this](int code) { exits.push_back(code); });
        ASSERT_TRUE(server.start()) << server.errorString();
    }

    void TearDown() override
    {
        QCheckUpdateDialog::setLauncher({});
        QCheckUpdateDialog::setQuitter({});
    }

    QString installer() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/" + kProductId +
               "_install.exe";
    }

    // Offers the payload at /setup.exe with the given digest.
    void offer(QCheckUpdateDialog& dialog, const QByteArray& digest, bool force = false)
    {
        dialog.setUrl(QString::fromStdString(server.url("/setup.exe")));
        dialog.setProductVersion("2.0.0");
        dialog.setForceUpgrade(force);
        dialog.setSha256(QString::fromLatin1(digest));
    }

    static QByteArray sha256(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }

    testhttp::TestHttpServer server;
    std::vector<Launch> launches;
    std::vector<int> exits;
    bool launchSucceeds = true;
    std::function<void()> beforeLaunch;
};

QByteArray payload()
{
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i) {
        bytes.append(char('a' + i % 23));
    }
    return bytes;
}

// An error box that the test reads before it confirms it.
ModalHelper::Action readBoxThenConfirm(QString& text)
{
    return ModalHelper::inspectThen([&text](QWidget* box) { text = labelText(box, "labelMsg"); },
                                    ModalHelper::click("btnOk"));
}

// Fault: a state showing the wrong parts (an ignore button without a
// version, a close button on a forced offer, an empty change list).
TEST_F(UpdateDialogTest, StatesAndVisibility)
{
    struct Row
    {
        const char* name;
        QString version; // empty: no offer
        QString content;
        bool force;
        QString message;
        bool ignoreShown;
        bool closeShown;
        bool contentShown;
    };
    const Row rows[] = {
        {"up to date", "", "", false, "当前已是最新版本！", false, true, false},
        {"offer without change list", "2.0.0", "", false, "发现新版本2.0.0，是否更新？", true, true, false},
        {"offer with change list", "2.0.0", "修复若干问题", false, "发现新版本2.0.0，是否更新？", true, true,
         true},
        {"forced offer", "2.0.0", "修复若干问题", true, "发现新版本2.0.0，是否更新？", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QCheckUpdateDialog dialog;
        if (!row.version.isEmpty()) {
            dialog.setProductVersion(row.version);
            dialog.setForceUpgrade(row.force);
        }
        dialog.setUpdateContent(row.content);
        EXPECT_EQ(labelText(&dialog, "labelMsg"), row.message);
        EXPECT_EQ(labelText(&dialog, "labelTitle"), "检查更新");
        EXPECT_EQ(shownIn(&dialog, "btnIgnore"), row.ignoreShown);
        EXPECT_EQ(shownIn(&dialog, "btnClose"), row.closeShown);
        EXPECT_EQ(shownIn(&dialog, "frameUpdateContent"), row.contentShown);
        EXPECT_TRUE(shownIn(&dialog, "btnOk"));
        EXPECT_FALSE(shownIn(&dialog, "frameProgress"));
        EXPECT_FALSE(shownIn(&dialog, "labelProgressValue"));
        if (row.contentShown) {
            EXPECT_EQ(dialog.findChild<QTextBrowser*>("textBrowser")->toPlainText(), row.content);
        }
    }
}

// Fault: the up-to-date dialog starting a download, or Escape ignored
// while the upgrade is forced (the user could never leave the box).
TEST_F(UpdateDialogTest, OkWithoutVersionAcceptsAndEscapeRejectsForced)
{
    {
        QCheckUpdateDialog dialog;
        ModalHelper helper(ModalHelper::click("btnOk"));
        EXPECT_EQ(dialog.execActive(), QDialog::Accepted);
        EXPECT_EQ(server.requestCount(), 0u);
    }
    {
        QCheckUpdateDialog dialog;
        offer(dialog, sha256("x"), true);
        ModalHelper helper(ModalHelper::key(Qt::Key_Escape));
        EXPECT_EQ(dialog.execActive(), QDialog::Rejected);
        EXPECT_EQ(server.requestCount(), 0u);
    }
}

// Fault: the percentage rounded up, divided by zero, or not given to the bar.
TEST_F(UpdateDialogTest, ProgressTable)
{
    const struct
    {
        qlonglong received;
        qlonglong total;
        const char* text;
        int bar;
    } rows[] = {
        {512, 1024, "50%", 50}, {0, 0, "0%", 0},        {5, 0, "0%", 0},
        {5, -1, "0%", 0},       {999, 1000, "99%", 99}, {1024, 1024, "100%", 100},
    };
    QCheckUpdateDialog dialog;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        dialog.onDownloadProgress(row.received, row.total);
        EXPECT_EQ(labelText(&dialog, "labelProgressValue"), row.text);
        EXPECT_EQ(dialog.findChild<QProgressBar*>("progressBar")->value(), row.bar);
    }
}

// Fault: the wrong text for a file that cannot be created, or the offer not
// back after an error (btnIgnore too, even when forced).
TEST_F(UpdateDialogTest, DownloadErrorReturnsToOffer)
{
    // A transfer that never ends, so that only the errors of the test arrive.
    testhttp::CannedResponse stalled(200, std::string(1000, 'x'));
    stalled.stallAfter = 0;
    server.setRoute("/setup.exe", stalled);
    QCheckUpdateDialog dialog;
    offer(dialog, sha256("x"), true);
    dialog.show();
    dialog.onBtnUpdate();
    EXPECT_TRUE(shownIn(&dialog, "frameProgress"));
    EXPECT_FALSE(shownIn(&dialog, "btnOk"));

    QString text;
    {
        ModalHelper helper(readBoxThenConfirm(text));
        dialog.onDownloadError(1026);
    }
    EXPECT_EQ(text, "创建下载文件失败！");
    EXPECT_FALSE(shownIn(&dialog, "frameProgress"));
    EXPECT_TRUE(shownIn(&dialog, "frameUpdateInfo"));
    EXPECT_TRUE(shownIn(&dialog, "btnOk"));
    EXPECT_TRUE(shownIn(&dialog, "btnIgnore"));
    EXPECT_FALSE(shownIn(&dialog, "btnClose"));

    {
        ModalHelper helper(readBoxThenConfirm(text));
        dialog.onDownloadError(7);
    }
    EXPECT_TRUE(text.startsWith("网络连接失败：")) << text.toStdString();
    EXPECT_TRUE(text.contains("(7)")) << text.toStdString();
}

// Fault: an earlier partial file resumed into the new installer, the
// installer started from a command line or without "astart", the
// application left running after the installer started.
TEST_F(UpdateDialogTest, VerifiedInstallerStartsAndApplicationExits)
{
    const QByteArray bytes = payload();
    testhttp::CannedResponse answer(200, bytes.toStdString(), "application/octet-stream");
    answer.range = testhttp::RangeMode::Honour;
    server.setRoute("/setup.exe", answer);
    QDir().mkpath(QFileInfo(installer()).absolutePath());
    {
        QFile stale(installer());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale bytes of an earlier attempt");
    }

    QCheckUpdateDialog dialog;
    offer(dialog, sha256(bytes));
    dialog.show();
    dialog.onBtnUpdate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launches.empty(); }, 10000));

    ASSERT_EQ(launches.size(), 1u);
    // The verified private copy runs, and stays for the installer after the
    // application has ended.
    EXPECT_EQ(QFileInfo(launches[0].program).fileName(), QFileInfo(installer()).fileName());
    EXPECT_NE(launches[0].program, installer());
    EXPECT_EQ(launches[0].bytes, bytes);
    EXPECT_TRUE(QFileInfo(launches[0].program).isExecutable());
    EXPECT_EQ(launches[0].arguments, QStringList{"astart"});
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(server.lastRequest().header("Range").empty()) << "the stale file was resumed";
    QFile saved(installer());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    EXPECT_EQ(labelText(&dialog, "labelProgressValue"), "100%");
}

// Fault: the digest taken over the downloaded file's path and the same path
// started later: a file that another process renamed over it in between ran
// in place of the verified one.
TEST_F(UpdateDialogTest, FileRenamedOverTheInstallerAfterTheCheckIsNotRun)
{
    const QByteArray bytes = payload();
    server.setRoute("/setup.exe",
                    testhttp::CannedResponse(200, bytes.toStdString(), "application/octet-stream"));
    const QString evil = QFileInfo(installer()).absolutePath() + "/evil.exe";
    beforeLaunch = [this, evil] {
        QFile file(evil);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho not the verified installer\n");
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(evil).constData(), QFile::encodeName(installer()).constData()),
                  0);
    };

    QCheckUpdateDialog dialog;
    offer(dialog, sha256(bytes));
    dialog.show();
    dialog.onBtnUpdate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launches.empty(); }, 10000));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].bytes, bytes) << "what ran is not what was verified";
    EXPECT_NE(readAll(installer()), bytes) << "the file was replaced";
}

// Fault: an installer whose bytes differ from the published digest (or that
// has no digest at all) being run; a failed start reported as success.
TEST_F(UpdateDialogTest, UnverifiedOrUnstartableInstallerIsNotRun)
{
    const QByteArray bytes = payload();
    server.setRoute("/setup.exe",
                    testhttp::CannedResponse(200, bytes.toStdString(), "application/octet-stream"));
    const struct
    {
        const char* name;
        QByteArray digest;
        bool launchWorks;
        const char* error;
        size_t launches;
        bool fileKept;
    } rows[] = {
        {"digest mismatch", sha256("other bytes"), true, "安装包校验失败，请重新下载！", 0, false},
        {"no digest published", QByteArray(), true, "安装包校验失败，请重新下载！", 0, false},
        {"upper-case digest accepted, start fails", sha256(bytes).toUpper(), false, "启动安装程序失败！", 1,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        launches.clear();
        exits.clear();
        launchSucceeds = row.launchWorks;
        QCheckUpdateDialog dialog;
        offer(dialog, row.digest);
        dialog.show();
        QString text;
        {
            ModalHelper helper(readBoxThenConfirm(text));
            dialog.onBtnUpdate();
            ASSERT_TRUE(QTest::qWaitFor([&helper] { return helper.answered() && !helper.modal(); }, 10000));
        }
        EXPECT_EQ(text, row.error);
        EXPECT_EQ(launches.size(), row.launches);
        EXPECT_TRUE(exits.empty()) << "the application must not end";
        EXPECT_EQ(QFile::exists(installer()), row.fileKept);
        EXPECT_TRUE(shownIn(&dialog, "btnOk")) << "the offer is back for a retry";
    }
}

// Fault: the ignore flag written under another group or key, or only kept
// in memory.
TEST_F(UpdateDialogTest, IgnoreWritesTheVersionFlag)
{
    QCheckUpdateDialog dialog;
    dialog.setProductVersion("3.1.4");
    dialog.show();
    dialog.findChild<QPushButton*>("btnIgnore")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    QSettings config(CGlobal::getConfigPath(), QSettings::IniFormat);
    EXPECT_TRUE(config.value("3.1.4/ignore").toBool());
}

// Fault caught: a dialog that renders blank or unstyled, or at another size
// than its form, in any of its three states.
TEST_F(UpdateDialogTest, Screenshots)
{
    QCheckUpdateDialog current;
    current.show();
    screenshot::check(&current, kUpdateDialogSize, kMinColours, "update_dialog_current.png");

    QCheckUpdateDialog offered;
    offered.setProductVersion("2.0.0");
    offered.setUpdateContent("1. 修复播放器检测问题\n2. 提升修复速度");
    offered.show();
    screenshot::check(&offered, kUpdateDialogSize, kMinColours, "update_dialog_offer.png");

    testhttp::CannedResponse stalled(200, std::string(1000, 'x'));
    stalled.stallAfter = 0;
    server.setRoute("/never", stalled);
    offered.setUrl(QString::fromStdString(server.url("/never")));
    offered.onBtnUpdate();
    offered.onDownloadProgress(512, 1024);
    screenshot::check(&offered, kUpdateDialogSize, kMinColours, "update_dialog_progress.png");
}

} // namespace
