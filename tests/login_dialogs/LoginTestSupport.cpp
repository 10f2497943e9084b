/*
 * Sets up each login dialog test and gives it helpers. SetUp installs a fake web-view backend
 * whose record is shared through `web`, points the WeChat pages at the server, sets pauses that
 * never run out, and hands the dialogs a clock read from `clockNow`; TearDown undoes each of
 * these. fetch and devPost reach the account server over HTTPS. tick, timersOf and messageDuring
 * let a test drive timers and message boxes by hand.
 */
#include "LoginTestSupport.h"

#include "CGlobal.h"
#include "CLoginPages.h"
#include "CWebViewLibrary.h"
#include "HRequest.h"
#include "ModalHelper.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimerEvent>

namespace logintest {

void LoginTest::SetUp()
{
    usertest::AccountTest::SetUp();
    // A fatal failure in the base setup stops here, leaving no backend or clock installed.
    if (HasFatalFailure()) {
        return;
    }
    web = std::make_shared<FakeWebViewBackend::Record>();
    ASSERT_TRUE(CWebViewLibrary::setBackend(std::make_unique<FakeWebViewBackend>(web)));
    CWebViewLibrary::setScriptTimeout(60000);
    CLoginPages::setWechatBase(wechatBase());
    setPauses(neverPauses());
    // The clock lambda reads `clockNow` on every call, so a test's `clockNow += 60` moves the
    // dialogs' time at once.
    clockNow = QDateTime::currentSecsSinceEpoch();
    CLoginTiming::setClock([this] { return clockNow; });
}

void LoginTest::TearDown()
{
    // Deferred deletions of the dialogs' views, then the backend goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // Every view must be gone before the backend is removed.
    EXPECT_EQ(CWebViewLibrary::viewCount(), 0);
    EXPECT_TRUE(CWebViewLibrary::setBackend(nullptr));
    CWebViewLibrary::setScriptTimeout(3000);
    CGlobal::setCloseWhenDeactivate(false);
    CLoginTiming::setClock({});
    CLoginTiming::setPauses(CLoginTiming::Pauses());
    CLoginPages::setWechatBase(QString());
    usertest::AccountTest::TearDown();
}

void LoginTest::setPauses(const CLoginTiming::Pauses& pauses)
{
    CLoginTiming::setPauses(pauses);
}

CLoginTiming::Pauses LoginTest::neverPauses()
{
    CLoginTiming::Pauses pauses;
    pauses.checkMs = kNeverMs;
    pauses.scanPollMs = kNeverMs;
    pauses.countdownMs = kNeverMs;
    // This is the only pause that runs out by itself, so an accepted dialog still closes about 50
    // ms after login.
    pauses.acceptDelayMs = 50;
    pauses.closeAfterDeactivateMs = kNeverMs;
    return pauses;
}

CLoginTiming::Pauses LoginTest::countedPauses()
{
    CLoginTiming::Pauses pauses = neverPauses();
    pauses.checkMs = kCountedCheckMs;
    pauses.scanPollMs = kCountedPollMs;
    return pauses;
}

QByteArray LoginTest::fetch(const QString& url, int* status)
{
    HRequest::setCaFile(server().caFile());
    // A relative path such as "dev/sms/outbox?phone=…" is appended to the server's base URL.
    const QString address = url.startsWith(QLatin1String("https://")) ? url : server().baseUrl() + url;
    HRequest request(address);
    request.setHttpType(HTTP_TYPE_GET);
    // The dev key is sent only to the account server, not to other hosts.
    if (address.startsWith(server().baseUrl())) {
        request.appendHeader(QStringLiteral("X-Dev-Key"), server().devKey());
    }
    QByteArray body;
    const int result = request.exec(body);
    if (status) {
        *status = result;
    }
    // On a nonzero result the body is dropped and only `status` tells what went wrong.
    return result == 0 ? body : QByteArray();
}

QValue LoginTest::fetchJson(const QString& url)
{
    QValue root;
    // A failed parse is ignored, and the default QValue is returned.
    jsonx::parse(fetch(url), root);
    return root;
}

QValue LoginTest::devPost(const QString& pathAndQuery)
{
    HRequest::setCaFile(server().caFile());
    HRequest request(server().baseUrl() + pathAndQuery);
    request.setHttpType(HTTP_TYPE_POST);
    request.appendHeader(QStringLiteral("X-Dev-Key"), server().devKey());
    QValue data;
    QString error;
    // The failure is recorded but does not stop the test, which gets an empty QValue.
    if (!request.exec(data, error)) {
        ADD_FAILURE() << pathAndQuery.toStdString() << ": " << error.toStdString();
        return QValue();
    }
    return data;
}

QString LoginTest::wechatBase()
{
    return server().baseUrl() + QStringLiteral("dev/wx");
}

QString LoginTest::qqBase()
{
    return server().baseUrl() + QStringLiteral("dev/qq");
}

void LoginTest::tick(QObject* object, int timerId)
{
    // The failed assertion returns from tick, so no event is sent for id -1.
    ASSERT_NE(timerId, -1) << "no such timer runs";
    // The event goes straight to the object's timerEvent; the real timer keeps its own schedule.
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(object, &event);
}

int LoginTest::timersOf(QObject* object, int intervalMs)
{
    int count = 0;
    for (const QAbstractEventDispatcher::TimerInfo& timer :
         QAbstractEventDispatcher::instance()->registeredTimers(object)) {
        if (timer.interval == intervalMs) {
            ++count;
        }
    }
    return count;
}

int LoginTest::countOf(const QStringList& paths, const QString& path)
{
    return static_cast<int>(paths.count(path));
}

QString LoginTest::messageDuring(const std::function<void()>& trigger)
{
    QString text;
    // The helper exists before `trigger` runs, so it takes the box that `trigger` opens and
    // confirms it with btnOk.
    ModalHelper helper(ModalHelper::inspectThen(
        [&text](QWidget* box) {
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("labelMsg"))) {
                text = label->text();
            }
        },
        ModalHelper::click("btnOk")));
    trigger();
    // The result of waitFor is unused; if no box opened, the text stays empty.
    waitFor([&helper] { return helper.answered() && !helper.modal(); });
    return text;
}

} // namespace logintest
