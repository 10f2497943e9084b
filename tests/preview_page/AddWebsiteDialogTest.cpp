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
// or emits on an empty field, the wrong hint, and untrimmed texts. Addresses
// are fixed up as the browser's address field does it; what is then not an
// http or https address with a host (it would open a blank tab) is refused
// with a hint and the dialog stays open. A blank in the host is refused, not
// saved with the scheme doubled (http://http//exa%20mple.com/); so is a
// scheme typed twice, which was saved as the host "http" (http://http//x.com,
// from http://http:/x.com too). What is saved is what was typed, with at most
// the scheme and a path "/" added: the fix-up that drops an empty port or
// user of what only looks like an authority gets the hint instead.
TEST(AddWebsiteDialog, FieldsAreCheckedAndTheAddressFixedUp)
{
    const QString badAddress = QStringLiteral("请输入有效的网址（http或https）");
    const struct
    {
        const char* name;
        QString site;
        QString url;
        QString tip;
        QString emitted; // the address handed on; empty: nothing is emitted
    } cases[] = {
        {"both empty", QString(), QString(), QStringLiteral("请输入名称"), QString()},
        {"name of blanks", QStringLiteral("   \t"), QStringLiteral("http://a/"), QStringLiteral("请输入名称"),
         QString()},
        {"no address", QStringLiteral("a"), QString(), QStringLiteral("请输入URL"), QString()},
        {"address of blanks", QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("请输入URL"),
         QString()},
        {"surrounding blanks", QStringLiteral("  小游戏 "), QStringLiteral(" www.example.com/x "), QString(),
         QStringLiteral("http://www.example.com/x")},
        {"bare host", QStringLiteral("x"), QStringLiteral("example.com"), QString(),
         QStringLiteral("http://example.com/")},
        {"host and port", QStringLiteral("x"), QStringLiteral("localhost:8765"), QString(),
         QStringLiteral("http://localhost:8765/")},
        {"address and port with a path", QStringLiteral("x"), QStringLiteral("127.0.0.1:8765/page2.html"),
         QString(), QStringLiteral("http://127.0.0.1:8765/page2.html")},
        {"https kept", QStringLiteral("x"), QStringLiteral("https://www.example.com/a?b=c"), QString(),
         QStringLiteral("https://www.example.com/a?b=c")},
        {"blank in the path encoded", QStringLiteral("x"), QStringLiteral("http://example.com/a b"),
         QString(), QStringLiteral("http://example.com/a%20b")},
        {"blank in the query encoded", QStringLiteral("x"), QStringLiteral("https://example.com/?q=a b"),
         QString(), QStringLiteral("https://example.com/?q=a%20b")},
        {"scheme and blanks around trimmed", QStringLiteral("x"),
         QStringLiteral("\t https://example.com/x \t"), QString(), QStringLiteral("https://example.com/x")},
        {"blank in the host", QStringLiteral("x"), QStringLiteral("http://exa mple.com/"), badAddress,
         QString()},
        {"blank in a host of two letters", QStringLiteral("x"), QStringLiteral("https://a b/"), badAddress,
         QString()},
        {"tab in the host", QStringLiteral("x"), QStringLiteral("http://exa\tmple.com/"), badAddress,
         QString()},
        {"blank after the slashes", QStringLiteral("x"), QStringLiteral("http:// example.com/"), badAddress,
         QString()},
        {"blank in a host without scheme", QStringLiteral("x"), QStringLiteral("exa mple.com"), badAddress,
         QString()},
        {"scheme doubled", QStringLiteral("x"), QStringLiteral("http://http://x.com"), badAddress, QString()},
        {"https doubled", QStringLiteral("x"), QStringLiteral("https://https://x.com"), badAddress,
         QString()},
        {"https after http", QStringLiteral("x"), QStringLiteral("http://https://x.com"), badAddress,
         QString()},
        {"scheme doubled in capitals", QStringLiteral("x"), QStringLiteral("HTTP://HTTP://x.com"), badAddress,
         QString()},
        {"scheme without its colon", QStringLiteral("x"), QStringLiteral("http//x.com"), badAddress,
         QString()},
        {"doubled scheme as saved", QStringLiteral("x"), QStringLiteral("http://http//x.com"), badAddress,
         QString()},
        {"three slashes", QStringLiteral("x"), QStringLiteral("http:///x.com"), badAddress, QString()},
        {"scheme doubled with one slash", QStringLiteral("x"), QStringLiteral("http://http:/x.com"),
         badAddress, QString()},
        {"another scheme after http", QStringLiteral("x"), QStringLiteral("http://ftp://x.com"), badAddress,
         QString()},
        {"empty port", QStringLiteral("x"), QStringLiteral("example.com:/a"), badAddress, QString()},
        {"empty user", QStringLiteral("x"), QStringLiteral("http://@example.com/"), badAddress, QString()},
        {"capitals only spell the host", QStringLiteral("x"), QStringLiteral("HTTP://WWW.Example.COM/A"),
         QString(), QStringLiteral("http://www.example.com/A")},
        {"user, port and fragment kept", QStringLiteral("x"), QStringLiteral("http://u@example.com:8080#top"),
         QString(), QStringLiteral("http://u@example.com:8080/#top")},
        {"host in Chinese", QStringLiteral("x"), QStringLiteral("中文.com/游戏"), QString(),
         QStringLiteral("http://xn--fiq228c.com/%E6%B8%B8%E6%88%8F")},
        {"host named http with a path", QStringLiteral("x"), QStringLiteral("http://http.example.com//a"),
         QString(), QStringLiteral("http://http.example.com//a")},
        {"mangled scheme and markup", QStringLiteral("x"), QStringLiteral("ht!tp:// <b>%%zz"), badAddress,
         QString()},
        {"words", QStringLiteral("x"), QStringLiteral("not an address"), badAddress, QString()},
        {"no host", QStringLiteral("x"), QStringLiteral("http://"), badAddress, QString()},
        {"ftp", QStringLiteral("x"), QStringLiteral("ftp://example.com/"), badAddress, QString()},
        {"local path", QStringLiteral("x"), QStringLiteral("/etc/passwd"), badAddress, QString()},
        {"file URL", QStringLiteral("x"), QStringLiteral("file:///etc/passwd"), badAddress, QString()},
        {"script", QStringLiteral("x"), QStringLiteral("javascript:alert(1)"), badAddress, QString()},
        {"about page", QStringLiteral("x"), QStringLiteral("about:blank"), badAddress, QString()},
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
        const int emitted = c.emitted.isEmpty() ? 0 : 1;
        EXPECT_EQ(apply.count(), emitted) << c.name;
        if (apply.count() != emitted) {
            continue;
        }
        if (emitted == 1) {
            EXPECT_EQ(apply.first().at(0).toString(), c.site.trimmed()) << c.name;
            EXPECT_EQ(apply.first().at(1).toString(), c.emitted) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
            EXPECT_FALSE(dialog.isVisible()) << c.name;
        } else {
            EXPECT_TRUE(dialog.isVisible()) << c.name << ": the dialog stays open";
            EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("editUrl"))->text(), c.url)
                << c.name << ": the user corrects what was typed";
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
