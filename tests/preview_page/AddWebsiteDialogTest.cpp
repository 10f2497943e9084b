#include "QAddWebsiteDialog.h"

#include "ModalHelper.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

QString shownTip()
{
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void hideTip()
{
    // An empty text closes the tip at once (hideText waits for a timer).
    QToolTip::showText(QPoint(), QString());
}

// Catches names or addresses of blanks taken as given, a dialog that closes
// or emits on an empty field, the wrong hint, and untrimmed texts.
TEST(AddWebsiteDialog, TrimmedFieldsMustNotBeEmpty)
{
    const struct
    {
        const char* name;
        QString site;
        QString url;
        QString tip;
        bool emitted;
    } cases[] = {
        {"both empty", QString(), QString(), QStringLiteral("请输入名称"), false},
        {"name of blanks", QStringLiteral("   \t"), QStringLiteral("http://a/"), QStringLiteral("请输入名称"),
         false},
        {"no address", QStringLiteral("a"), QString(), QStringLiteral("请输入URL"), false},
        {"address of blanks", QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("请输入URL"), false},
        {"surrounding blanks", QStringLiteral("  小游戏 "), QStringLiteral(" www.example.com/x "), QString(),
         true},
        {"no scheme, no check", QStringLiteral("x"), QStringLiteral("not an address"), QString(), true},
    };
    for (const auto& c : cases) {
        hideTip();
        QAddWebsiteDialog dialog;
        dialog.show();
        QSignalSpy apply(&dialog, &QAddWebsiteDialog::apply);
        dialog.findChild<QLineEdit*>(QStringLiteral("editName"))->setText(c.site);
        dialog.findChild<QLineEdit*>(QStringLiteral("editUrl"))->setText(c.url);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnApply")), Qt::LeftButton);

        EXPECT_EQ(shownTip(), c.tip) << c.name;
        ASSERT_EQ(apply.count(), c.emitted ? 1 : 0) << c.name;
        if (c.emitted) {
            EXPECT_EQ(apply.first().at(0).toString(), c.site.trimmed()) << c.name;
            EXPECT_EQ(apply.first().at(1).toString(), c.url.trimmed()) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
            EXPECT_FALSE(dialog.isVisible()) << c.name;
        } else {
            EXPECT_TRUE(dialog.isVisible()) << c.name << ": the dialog stays open";
        }
    }
    hideTip();
}

// Catches a way out of the dialog that emits or accepts.
TEST(AddWebsiteDialog, EscapeCancelAndCloseReject)
{
    const struct
    {
        const char* name;
        ModalHelper::Action action;
    } cases[] = {
        {"Escape", ModalHelper::key(Qt::Key_Escape)},
        {"Cancel", ModalHelper::click("btnCancel")},
        {"close button", ModalHelper::click("btnClose")},
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        QAddWebsiteDialog dialog(&parent);
        dialog.findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("a"));
        dialog.findChild<QLineEdit*>(QStringLiteral("editUrl"))->setText(QStringLiteral("http://a/"));
        QSignalSpy apply(&dialog, &QAddWebsiteDialog::apply);
        ModalHelper helper(c.action);
        EXPECT_EQ(dialog.execCenter(), QDialog::Rejected) << c.name;
        EXPECT_TRUE(helper.answered()) << c.name;
        EXPECT_EQ(apply.count(), 0) << c.name;
    }
}

// Catches a dialog with a frame, a taskbar entry, or another form.
TEST(AddWebsiteDialog, FramelessToolWindowWithItsForm)
{
    QAddWebsiteDialog dialog;
    EXPECT_EQ(dialog.windowFlags(), Qt::FramelessWindowHint | Qt::Tool);
    EXPECT_EQ(dialog.size(), QSize(324, 239));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelTitle"))->text(), QStringLiteral("添加网站"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("btnApply"))->text(), QStringLiteral("确认"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("取消"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("btnClose"))->size(), QSize(40, 28));
}

} // namespace
