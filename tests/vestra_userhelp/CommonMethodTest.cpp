// The link redirect, the round avatar, the product image style and the
// widget helpers.

#include "AccountTestBase.h"

#include "QCommonMethod.h"
#include "QCustomUI.h"
#include "QUser.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using usertest::AccountTest;
using usertest::UrlCatcher;

namespace {

class CommonMethod : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        QDesktopServices::setUrlHandler("https", &m_catcher, "handle");
        QDesktopServices::setUrlHandler("file", &m_catcher, "handle");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        QCustomUI::setAboutImage(QString());
        AccountTest::TearDown();
    }

    UrlCatcher m_catcher;
};

// Fault: parameters out of order, source and device code missing from
// openUrl or present in openLink, the type parameter when empty, another
// product's version, values that change the query ('&', '=', '#', spaces).
TEST_F(CommonMethod, LinkRedirectUrls)
{
    QUser& user = *QUser::Instance();
    user.setData("web site", "DEV-1");
    QUserInfo account;
    account.setId(42);
    user.setUserInfo(account);
    const QString base = server().baseUrl() + "t.php?";
    const struct
    {
        const char* name;
        std::function<void()> open;
        const char* query;
    } cases[] = {
        {"openUrl", [] { QCommonMethod::openUrl("home", ""); },
         "act=home&name=torvane_win&source=web%20site&device_code=DEV-1&version=3.1.0&user_id=42"},
        {"openUrl with type", [] { QCommonMethod::openUrl("tutorial", "a&b=c#d"); },
         "act=tutorial&name=torvane_win&source=web%20site&device_code=DEV-1&type=a%26b%3Dc%23d&version=3.1.0&"
         "user_id=42"},
        {"openLink, current product", [] { QCommonMethod::openLink("", "chatwithus", ""); },
         "act=chatwithus&name=torvane_win&version=3.1.0&user_id=42"},
        {"openLink, another product", [] { QCommonMethod::openLink("lumio_pdf", "home", "x"); },
         "act=home&name=lumio_pdf&type=x&version=&user_id=42"},
        {"act that tries a parameter", [] { QCommonMethod::openLink("p", "home&user_id=1", ""); },
         "act=home%26user_id%3D1&name=p&version=&user_id=42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_catcher.urls.clear();
        c.open();
        ASSERT_EQ(m_catcher.urls.size(), 1);
        EXPECT_EQ(m_catcher.urls.first().toString(QUrl::FullyEncoded).toStdString(),
                  (base + c.query).toStdString());
    }
}

// Fault: the avatar not 34 × 34, its corners not transparent or its middle
// not the picture.
TEST_F(CommonMethod, RoundPixmap)
{
    QPixmap source(120, 60);
    source.fill(Qt::red);
    const QPixmap round = QCommonMethod::createRoundPixmap(source);
    ASSERT_EQ(round.size(), QSize(34, 34));
    const QImage image = round.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint corner : {QPoint(0, 0), QPoint(33, 0), QPoint(0, 33), QPoint(33, 33)}) {
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(image.pixel(17, 17), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(2, 17), qRgba(255, 0, 0, 255));
}

// Fault: the host's image ignored, a type without an image given a style
// that names a missing resource.
TEST_F(CommonMethod, TitleImageStyle)
{
    QUser& user = *QUser::Instance();
    const struct
    {
        const char* about;
        int type;
        const char* expected;
    } cases[] = {
        {":/image/logo.about.png", 29, "border-image:url(:/image/logo.about.png)"},
        {"", 0, "border-image:url(:/Images/title/type0.png)"},
        {"", 7, "border-image:url(:/Images/title/type7.png)"},
        {"", 4, ""},
        {"", 5, ""},
        {"", 8, ""},
        {"", 29, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QCustomUI::setAboutImage(c.about);
        user.setProduct(QDtaProduct(static_cast<QAppType>(c.type), "torvane_win", "Torvane", "3.1.0"));
        const QString style = QCommonMethod::getTitleImageStyle();
        EXPECT_EQ(style.toStdString(), c.expected);
        if (!*c.about && !style.isEmpty()) {
            EXPECT_TRUE(QFile::exists(style.mid(17, style.size() - 18)));
        }
    }
    for (int type : {1, 2, 3, 6}) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/Images/title/type%1.png").arg(type)));
    }
}

// Fault: doubled separators passed on, a selection without a file manager
// that selects opening nothing.
TEST_F(CommonMethod, OpenFolder)
{
    // No session bus: a file manager on the developer's desktop stays out of it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    Vestra::openFolder("/tmp/a//b", false);
    Vestra::openFolder("/tmp/a//b/c d.txt", true);
    ASSERT_EQ(m_catcher.urls.size(), 2);
    EXPECT_EQ(m_catcher.urls[0], QUrl::fromLocalFile("/tmp/a/b"));
    EXPECT_EQ(m_catcher.urls[1], QUrl::fromLocalFile("/tmp/a/b"));
}

// Fault: a property change not re-applying the style sheet; a null widget crashing.
TEST_F(CommonMethod, SetCtrlProperty)
{
    Vestra::setCtrlProperty(nullptr, "state", "on");
    QLabel label;
    label.setStyleSheet("QLabel{color: #0000ff;} QLabel[state=\"on\"]{color: #ff0000;}");
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    Vestra::setCtrlProperty(&label, "state", "on");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

} // namespace
