// Pictures of the three dialogs, left in the artifacts folder for a person to
// look at (the web pages are the fake backend's empty views).

#include "LoginTestSupport.h"

#include "QLoginBrowserDialog.h"
#include "QLoginDialog.h"
#include "QWechatLoginDialog.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <memory>

using namespace logintest;

namespace {

class LoginScreens : public LoginTest
{
protected:
    static void save(QWidget& dialog, const QString& name)
    {
        QCoreApplication::processEvents();
        const QString path = testenv::artifactsDir() + QStringLiteral("/login_%1.png").arg(name);
        QDir().mkpath(testenv::artifactsDir());
        const QPixmap picture = dialog.grab();
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

// Fault caught: a form that the style sheets or the scaling leave unreadable
// (looked at by a person; the test only checks that the pictures are made).
TEST_F(LoginScreens, EveryDialogAndPage)
{
    struct Page
    {
        int method;
        const char* name;
    };
    for (const Page& page : {Page{1, "wechat_qrcode"}, Page{3, "phone"}, Page{2, "qq"}}) {
        setConfig(QStringLiteral("user"), QStringLiteral("login_method"), page.method);
        QLoginDialog dialog;
        dialog.show();
        if (page.method == 1) {
            ASSERT_TRUE(waitFor([&] {
                const auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelQrcode"));
                return label && !label->pixmap(Qt::ReturnByValue).isNull();
            }));
        } else if (page.method == 3) {
            dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPhone"))
                ->setText(QStringLiteral("13800138000"));
        }
        save(dialog, QString::fromLatin1(page.name));
        drainRequests();
    }

    QLoginBrowserDialog qq;
    qq.show();
    ASSERT_TRUE(waitFor([&] { return web->lastPeer() && !web->lastPeer()->loads.isEmpty(); }));
    save(qq, QStringLiteral("qq_dialog"));

    QWechatLoginDialog wechat;
    wechat.show();
    ASSERT_TRUE(waitFor([&] { return wechat.webView() != nullptr; }));
    save(wechat, QStringLiteral("wechat_dialog"));
}

} // namespace
