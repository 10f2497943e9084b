// Qt's own texts in the UI language, in a process of their own: an installed
// translator changes every Qt text of the process.

#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct FileDialogTexts
{
    QString lookIn;
    QString fileName;
    QString open;
    QString cancel;
};

// The chooser as the play page opens it, Qt's own widgets rather than the
// desktop's.
FileDialogTexts openDialogTexts()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    FileDialogTexts texts;
    texts.lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
    texts.fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    texts.open = buttons->button(QDialogButtonBox::Open)->text();
    texts.cancel = buttons->button(QDialogButtonBox::Cancel)->text();
    return texts;
}

// Fault caught: a Chinese program whose file chooser says "Look in",
// "File name", "Open" and "Cancel" (Qt's translations not installed, or not
// found for the bare language code "zh" of the settings); a language code
// that reaches another folder.
TEST(QtTranslation, FileDialogSpeaksTheUiLanguage)
{
    EXPECT_TRUE(qttranslation::install(QStringLiteral("xx")).isEmpty());
    EXPECT_TRUE(qttranslation::install(QStringLiteral("../../../tmp/qtbase")).isEmpty());
    const FileDialogTexts english = openDialogTexts();
    EXPECT_EQ(english.lookIn, QStringLiteral("Look in:"));

    const QString file = qttranslation::install(QStringLiteral("zh"));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/qtbase_zh_CN.qm"))) << file.toStdString();
    const FileDialogTexts chinese = openDialogTexts();
    EXPECT_EQ(chinese.lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(chinese.fileName, QStringLiteral("文件名称(&N)："));
    EXPECT_EQ(chinese.open, QStringLiteral("打开(&O)"));
    EXPECT_EQ(chinese.cancel, QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("另存为"));
}

} // namespace
