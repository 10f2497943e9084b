#pragma once

#include "CWebViewLibrary.h"
#include "FakeWebViewBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace webviewtest {

// Long enough never to run out while the fake answers from the event loop.
constexpr int kGenerousTimeoutMs = 60000;

// Every callback a view makes, as text, in order.
struct CallbackLog
{
    QStringList events;
    std::vector<wkeWebView> views;

    static void onUrl(wkeWebView view, void* param, wkeString url)
    {
        auto* log = static_cast<CallbackLog*>(param);
        log->views.push_back(view);
        log->events.append(QStringLiteral("url ") + QString::fromWCharArray(wkeGetStringW(url)));
    }
    static void onTitle(wkeWebView view, void* param, wkeString title)
    {
        auto* log = static_cast<CallbackLog*>(param);
        log->views.push_back(view);
        log->events.append(QStringLiteral("title ") + QString::fromWCharArray(wkeGetStringW(title)));
    }
    static void onReady(wkeWebView view, void* param)
    {
        auto* log = static_cast<CallbackLog*>(param);
        log->views.push_back(view);
        log->events.append(QStringLiteral("ready"));
    }
    static void onFinish(wkeWebView view, void* param, wkeString url, wkeLoadingResult result,
                         wkeString reason)
    {
        auto* log = static_cast<CallbackLog*>(param);
        log->views.push_back(view);
        log->events.append(
            QStringLiteral("finish %1 %2 %3")
                .arg(QString::fromWCharArray(wkeGetStringW(url)))
                .arg(result == WKE_LOADING_SUCCEEDED ? QStringLiteral("ok") : QStringLiteral("failed"))
                .arg(QString::fromWCharArray(wkeGetStringW(reason))));
    }

    void listenTo(wkeWebView view)
    {
        wkeOnURLChanged(view, &CallbackLog::onUrl, this);
        wkeOnTitleChanged(view, &CallbackLog::onTitle, this);
        wkeOnDocumentReady(view, &CallbackLog::onReady, this);
        wkeOnLoadingFinish(view, &CallbackLog::onFinish, this);
    }
};

// Every test gets a fresh fake backend; views left over are destroyed.
class FakeBackendTest : public testing::Test
{
protected:
    void SetUp() override
    {
        record = std::make_shared<FakeWebViewBackend::Record>();
        ASSERT_TRUE(CWebViewLibrary::setBackend(std::make_unique<FakeWebViewBackend>(record)));
        CWebViewLibrary::setScriptTimeout(kGenerousTimeoutMs);
    }

    void TearDown() override
    {
        for (wkeWebView view : m_views) {
            wkeDestroyWebView(view);
        }
        drainEvents();
        EXPECT_EQ(CWebViewLibrary::viewCount(), 0);
        EXPECT_TRUE(CWebViewLibrary::setBackend(nullptr));
        CWebViewLibrary::setScriptTimeout(3000);
    }

    // A windowless view that the fixture destroys at the end.
    wkeWebView makeView()
    {
        wkeWebView view = wkeCreateWebView();
        EXPECT_NE(view, nullptr) << CWebViewLibrary::lastError().toStdString();
        return track(view);
    }

    // The fixture destroys the view at the end.
    wkeWebView track(wkeWebView view)
    {
        m_views.push_back(view);
        return view;
    }

    // Destroys a view now (destroying it twice is harmless).
    void destroyView(wkeWebView view) { wkeDestroyWebView(view); }

    // Runs what is due: zero timers (the fake's script answers), the events
    // they post (callbacks), and deferred deletions.
    static void drainEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<FakeWebViewBackend::Record> record;

private:
    std::vector<wkeWebView> m_views;
};

} // namespace webviewtest
