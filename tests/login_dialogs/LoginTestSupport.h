#pragma once

// What the login dialog tests share: the account server fixture of
// tests/vestra_userhelp, the fake web-view backend, the login pages at the
// server's stand-ins, and pauses that never run out by themselves, so that
// each test moves the dialogs' timers on by hand (tick()).

#include "AccountTestBase.h"
#include "CLoginTiming.h"
#include "FakeWebViewBackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace logintest {

// Long enough never to fire while a test runs.
constexpr int kNeverMs = 3600000;
// Pauses that tell the dialogs' timers apart where a test counts them: the
// event dispatcher keeps timers of 20 s and more in whole seconds only.
constexpr int kCountedCheckMs = 19000;
constexpr int kCountedPollMs = 18000;

class LoginTest : public usertest::AccountTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Pauses for this test; those not given never run out.
    void setPauses(const CLoginTiming::Pauses& pauses);
    static CLoginTiming::Pauses neverPauses();
    // neverPauses() with the check and poll pauses that timersOf() tells apart.
    static CLoginTiming::Pauses countedPauses();

    // The dialogs' clock, moved by the test (starts at the real time).
    qint64 clockNow = 0;

    // The bytes of a GET from the account server (or its stand-in pages),
    // for an absolute URL or a path below the server's base; empty on failure.
    static QByteArray fetch(const QString& url, int* status = nullptr);
    // The same, parsed as JSON (null when it is none).
    static QValue fetchJson(const QString& url);
    // A development call (POST) below the server's base; its envelope's data.
    static QValue devPost(const QString& pathAndQuery);
    static QString wechatBase();
    static QString qqBase();

    // Delivers one expiry of the timer with this id to the object, as the
    // event loop would.
    static void tick(QObject* object, int timerId);
    // How many timers of this interval run for the object.
    static int timersOf(QObject* object, int intervalMs);
    // The API paths the server logged since the last call, without marker reports.
    static int countOf(const QStringList& paths, const QString& path);

    // The text of the next message box that opens while `trigger` runs, which
    // is then confirmed; empty when none opened.
    static QString messageDuring(const std::function<void()>& trigger);

    std::shared_ptr<FakeWebViewBackend::Record> web;
};

} // namespace logintest
