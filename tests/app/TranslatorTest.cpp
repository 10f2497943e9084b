// QSingleApplication::loadTranslator, run in the probe program (a test process
// already has its own application object).

#include "AppTestSupport.h"
#include "Process.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kToolWaitMs = 30000;

const char kTranslation[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Probe</name>
    <message>
        <source>Hello</source>
        <translation>Hallo</translation>
    </message>
</context>
</TS>
)";

class TranslatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("language"));
        const QString ts = m_dir.filePath("language/probe_de.ts");
        ASSERT_TRUE(apptest::writeFile(ts, kTranslation));
        QString lrelease = QStandardPaths::findExecutable("lrelease", {"/usr/lib/qt5/bin"});
        if (lrelease.isEmpty()) {
            lrelease = QStandardPaths::findExecutable("lrelease");
        }
        ASSERT_FALSE(lrelease.isEmpty()) << "lrelease (qttools5-dev-tools) is missing";
        const plat::ProgramResult result = plat::runProgram(
            lrelease, {"-silent", ts, "-qm", m_dir.filePath("language/probe_de.qm")}, kToolWaitMs);
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exitCode, 0);
        ASSERT_TRUE(QFileInfo::exists(m_dir.filePath("language/probe_de.qm")));
    }

    QTemporaryDir m_dir;
};

// Catches: an existing file not installed; a missing file that removes the
// translator installed before (it must be kept).
TEST_F(TranslatorTest, ExistingFileIsInstalledMissingFileKeepsIt)
{
    int exitCode = -1;
    const QStringList lines = apptest::runProbe(
        {"-mode=translate", "-dir=" + m_dir.path(), "-name=probe", "-lang=de", "-missing=fr"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(lines, QStringList({"before Hello", "loaded Hallo", "missing Hallo"}));
}

// Catches: QTranslator's own search, which would cut "probe_de_" back to the
// existing "probe_de" file; only "<dir>/language/<name>_<lang>.qm" counts.
TEST_F(TranslatorTest, OnlyTheExactFileNameCounts)
{
    int exitCode = -1;
    const QStringList lines = apptest::runProbe(
        {"-mode=translate", "-dir=" + m_dir.path(), "-name=probe_de", "-lang=", "-missing=x"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(lines, QStringList({"before Hello", "loaded Hello", "missing Hello"}));
}

} // namespace
