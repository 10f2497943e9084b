// The about box and the customer-service popup.

#include "QAboutDialog.h"
#include "QCustomUI.h"
#include "QCustomerWidget.h"
#include "QServiceContact.h"
#include "QUser.h"

#include "Screenshot.h"
#include "ServicesTestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using servicestest::labelText;
using servicestest::shownIn;

namespace {

class AboutCustomerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        servicestest::initVestraGlobals();
        QUser::setServiceSettings("https://api.example.test/", QString());
        QServiceContact::setContact(QString(), QString(), QString());
        QUser::Instance()->logout();
    }
};

void logIn(int id)
{
    QUserInfo info;
    info.setId(id);
    info.setNickname("nick");
    QUser::Instance()->login("token");
    QUser::Instance()->setUserInfo(info);
}

// Fault: the version line built from another field or without its prefix,
// the hidden buttons shown, the product image not applied.
TEST_F(AboutCustomerTest, AboutLabels)
{
    const struct
    {
        const char* version;
        const char* line;
    } rows[] = {{"2.0.0.1", "版本号：2.0.0.1"}, {"", "版本号："}};
    QCustomUI::setAboutImage(":/image/logo.about.png");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        servicestest::setProduct("torvane_win", "Torvane", row.version);
        QAboutDialog dialog;
        EXPECT_EQ(labelText(&dialog, "labelAboutName"), "Torvane");
        EXPECT_EQ(labelText(&dialog, "labelAboutVersion"), row.line);
        EXPECT_FALSE(shownIn(&dialog, "btnWebSite"));
        EXPECT_FALSE(shownIn(&dialog, "btnContact"));
        EXPECT_TRUE(shownIn(&dialog, "btnClose"));
        EXPECT_EQ(dialog.findChild<QLabel*>("labelAboutIco")->styleSheet(),
                  "border-image:url(:/image/logo.about.png)");
        EXPECT_EQ(dialog.windowTitle(), "QAboutDialog");
    }
    QCustomUI::setAboutImage(QString());
}

// Fault: a built-in support address that no setting can change, the subject
// missing; the web-site slot opening another page.
TEST_F(AboutCustomerTest, AboutLinks)
{
    servicestest::setProduct("torvane_win", "Torvane", "2.0.0.1");
    servicestest::UrlRecorder recorder({"mailto", "https"});
    QAboutDialog dialog;
    dialog.onBtnContact();
    QServiceContact::setContact("help@example.org", QString(), QString());
    dialog.onBtnContact();
    dialog.onBtnWebSite();
    ASSERT_EQ(recorder.urls.size(), 3u);
    EXPECT_EQ(recorder.urls[0].toString(), "mailto:support@torvane.net?subject=Torvane");
    EXPECT_EQ(recorder.urls[1].toString(), "mailto:help@example.org?subject=Torvane");
    EXPECT_EQ(recorder.urls[2].host(), "api.example.test");
    EXPECT_EQ(QUrlQuery(recorder.urls[2]).queryItemValue("act"), "home");
}

// Fault: the popup not centred on the point, the account line stale or
// showing an id while logged out, the contact texts not from the settings.
TEST_F(AboutCustomerTest, CustomerPopup)
{
    QServiceContact::setContact(QString(), "400-000-0000", "8:00 - 20:00");
    QCustomerWidget popup;
    EXPECT_EQ(labelText(&popup, "labelText5"), "您的ID为：未登陆");
    EXPECT_EQ(labelText(&popup, "labelText4"), "客服时间：8:00 - 20:00");
    EXPECT_EQ(labelText(&popup, "labelText3"), "电话客服：400-000-0000");
    EXPECT_EQ(popup.windowTitle(), "QCustomerDialog");
    for (const char* hidden : {"labelQrcode", "line1", "labelText3", "labelText1"}) {
        EXPECT_FALSE(shownIn(&popup, hidden)) << hidden;
    }
    for (const char* shown : {"btnCustomer", "labelText2", "labelText4", "labelText5", "labelText6"}) {
        EXPECT_TRUE(shownIn(&popup, shown)) << shown;
    }

    logIn(1024);
    EXPECT_EQ(labelText(&popup, "labelText5"), "您的ID为：未登陆") << "only refreshUI changes the line";
    popup.refreshUI();
    EXPECT_EQ(labelText(&popup, "labelText5"), "您的ID为：1024");
    QUser::Instance()->logout();
    popup.refreshUI();
    EXPECT_EQ(labelText(&popup, "labelText5"), "您的ID为：未登陆");

    ASSERT_EQ(popup.width(), 212);
    popup.exec(QPoint(500, 300));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.pos(), QPoint(394, 300));
    EXPECT_EQ(popup.size(), QSize(212, 216));
    servicestest::saveScreenshot(&popup, "customer_popup.png");

    servicestest::UrlRecorder recorder({"https"});
    popup.findChild<QPushButton*>("btnCustomer")->click();
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_EQ(QUrlQuery(recorder.urls[0]).queryItemValue("act"), "chatwithus");
    EXPECT_TRUE(popup.isVisible()) << "the popup stays until it loses activation";

    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&popup, &deactivate);
    EXPECT_FALSE(popup.isVisible());
    popup.exec(QPoint(100, 50));
    EXPECT_TRUE(popup.isVisible()) << "the same popup shows again";
    EXPECT_EQ(popup.pos(), QPoint(-6, 50));
}

// Fault caught: an about dialog that renders blank or unstyled (its picture
// or style sheet not loaded), or at another size than its form.
TEST_F(AboutCustomerTest, AboutScreenshot)
{
    servicestest::setProduct("torvane_win", "Torvane", "2.0.0.1");
    QCustomUI::setAboutImage(":/Images/customer.service.png");
    QAboutDialog dialog;
    dialog.show();
    screenshot::check(&dialog, QSize(402, 355), 32, "about_dialog.png");
    QCustomUI::setAboutImage(QString());
}

} // namespace
