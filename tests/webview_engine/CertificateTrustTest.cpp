// Which HTTPS servers the login pages' web view trusts beyond the system's
// CAs: exactly those that the account client's requests trust through the
// service setting "ca_file", on the real engine. The test process's HOME is
// its own, and nothing puts the test CA into the NSS database there (which
// the engine makes, empty): the engine itself trusts none of the servers.

#include "CWebViewLibrary.h"
#include "QUser.h"

#include "TestHttpServer.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr int kWaitMs = 30000;

const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Behind the CA</title></head><body><p>trusted</p></body></html>)";

struct Outcome
{
    bool finished = false;
    bool ok = false;

    static void onFinish(wkeWebView, void* param, wkeString, wkeLoadingResult result, wkeString)
    {
        auto* outcome = static_cast<Outcome*>(param);
        outcome->finished = true;
        outcome->ok = result == WKE_LOADING_SUCCEEDED;
    }
};

enum class CaSetting { TestCa, None, Missing };

struct TrustCase
{
    const char* name;
    testhttp::Scheme scheme;
    CaSetting ca;
    bool loads;
};

void PrintTo(const TrustCase& c, std::ostream* out)
{
    *out << c.name;
}

class CertificateTrust : public testing::TestWithParam<TrustCase>
{
protected:
    void TearDown() override
    {
        QUser::setServiceSettings(QString(), QString());
        wkeFinalize();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QString caFileFor(CaSetting setting)
{
    switch (setting) {
    case CaSetting::TestCa:
        return QString::fromStdString(testhttp::TestHttpServer::caCertificatePath());
    case CaSetting::Missing:
        return QDir::temp().filePath(QStringLiteral("no-such-ca.pem"));
    case CaSetting::None:
        break;
    }
    return QString();
}

// Faults caught: a web view that refuses the server the account client
// trusts (the login page then shows an error), one that accepts every
// certificate error, one that accepts a chain of the right CA for another
// host, and one that lets the system's store or nothing at all decide.
TEST_P(CertificateTrust, APageLoadsOnlyFromAServerOfTheConfiguredCaForItsHost)
{
    const TrustCase& c = GetParam();
    testhttp::TestHttpServer server(c.scheme);
    ASSERT_TRUE(server.start()) << server.errorString();
    server.setRoute("/page", {200, kPage, "text/html; charset=utf-8"});
    QUser::setServiceSettings(QString(), caFileFor(c.ca));

    wkeWebView view = wkeCreateWebView();
    ASSERT_NE(view, nullptr) << CWebViewLibrary::lastError().toStdString();
    Outcome outcome;
    wkeOnLoadingFinish(view, &Outcome::onFinish, &outcome);
    wkeLoadURLW(view, QString::fromStdString(server.url("/page")).toStdWString().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.finished; }, kWaitMs));

    EXPECT_EQ(outcome.ok, c.loads);
    // The request itself is made only once the certificate is accepted.
    EXPECT_EQ(!server.requests("/page").empty(), c.loads);
    const jsValue title = wkeRunJSW(view, L"return document.title;");
    const QString text = QString::fromWCharArray(jsToTempStringW(wkeGlobalExec(view), title));
    if (c.loads) {
        EXPECT_EQ(text, QStringLiteral("Behind the CA"));
    } else {
        // The engine's error page, in the language of the dialogs ("zh-CN",
        // which the page names by its language alone) whatever the process's
        // locale.
        const jsValue language = wkeRunJSW(view, L"return document.documentElement.lang;");
        EXPECT_EQ(QString::fromWCharArray(jsToTempStringW(wkeGlobalExec(view), language)),
                  QStringLiteral("zh"));
    }
    wkeDestroyWebView(view);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateTrust,
    testing::Values(TrustCase{"TheCaAndTheHost", testhttp::Scheme::Https, CaSetting::TestCa, true},
                    TrustCase{"TheCaButAnotherHost", testhttp::Scheme::HttpsOtherName, CaSetting::TestCa,
                              false},
                    TrustCase{"AnotherCa", testhttp::Scheme::HttpsSelfSigned, CaSetting::TestCa, false},
                    TrustCase{"NoCaFile", testhttp::Scheme::Https, CaSetting::None, false},
                    TrustCase{"ACaFileThatIsMissing", testhttp::Scheme::Https, CaSetting::Missing, false}),
    [](const testing::TestParamInfo<TrustCase>& param) { return std::string(param.param.name); });

} // namespace
