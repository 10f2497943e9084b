// Which login dialogs QUserHelp offers, and in which order, with a process
// probe of the test's own in place of the user's process list.

#include "LoginTestSupport.h"

#include "CProcessProbe.h"
#include "ModalHelper.h"
#include "QUser.h"
#include "QUserHelp.h"

#include <QDialog>

#include <memory>
#include <mutex>
#include <vector>

using namespace logintest;

namespace {

enum class Call { Login, LoginOneClick, LoginWechat, LoginByWechat };

// Answers the dialogs as they come, one answer each, and notes their class
// names in `events`. An accepted dialog has logged the session in first, as
// the real ones do.
class DialogScript
{
public:
    DialogScript(std::vector<bool> accepts, QStringList& events, std::mutex& mutex)
        : m_accepts(std::move(accepts)), m_events(events), m_mutex(mutex)
    {
        if (!m_accepts.empty()) {
            m_helpers.push_back(std::make_unique<ModalHelper>(answer(0)));
        }
    }

    bool allAnswered() const
    {
        for (const auto& helper : m_helpers) {
            if (!helper->answered()) {
                return false;
            }
        }
        return m_helpers.size() == m_accepts.size();
    }

private:
    ModalHelper::Action answer(size_t index)
    {
        return [this, index](QWidget* modal) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_events.append(QString::fromLatin1(modal->metaObject()->className()));
            }
            // The next helper must exist before this dialog closes: it takes
            // the first dialog that opens after it was made.
            if (index + 1 < m_accepts.size()) {
                m_helpers.push_back(std::make_unique<ModalHelper>(answer(index + 1)));
            }
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (m_accepts[index]) {
                QUser::Instance()->login(QStringLiteral("scripted-token"));
                dialog->accept();
            } else {
                dialog->reject();
            }
        };
    }

    std::vector<bool> m_accepts;
    QStringList& m_events;
    std::mutex& m_mutex;
    std::vector<std::unique_ptr<ModalHelper>> m_helpers;
};

class LoginOrderTest : public LoginTest
{
protected:
    void TearDown() override
    {
        CProcessProbe::setProbe({});
        LoginTest::TearDown();
    }
};

// Faults caught: the ordinary dialog offered before the WeChat one while
// WeChat runs, no ordinary dialog after a closed WeChat dialog, the process
// list read where no WeChat login is wanted, or a dialog shown to a user who
// is logged in.
TEST_F(LoginOrderTest, DialogsComeInTheOrderOfTheLoginPaths)
{
    const QString wechat = QStringLiteral("QWechatLoginDialog");
    const QString login = QStringLiteral("QLoginDialog");
    const QString probe = QStringLiteral("probe");
    const QStringList running = {QStringLiteral("bash"), QStringLiteral("WeChat.exe")};
    struct Case
    {
        const char* name;
        Call call;
        bool loggedIn;
        QStringList processes;
        std::vector<bool> accepts;
        QStringList order;
        bool result;
    };
    const Case cases[] = {
        {"not running", Call::LoginWechat, false, {QStringLiteral("bash")}, {false}, {probe, login}, false},
        {"running, both closed",
         Call::LoginWechat,
         false,
         running,
         {false, false},
         {probe, wechat, login},
         false},
        {"running, WeChat login", Call::LoginWechat, false, running, {true}, {probe, wechat}, true},
        {"running, WeChat closed, other login",
         Call::LoginWechat,
         false,
         running,
         {false, true},
         {probe, wechat, login},
         true},
        {"name in another case",
         Call::LoginWechat,
         false,
         {QStringLiteral("WEIXIN.EXE")},
         {false, false},
         {probe, wechat, login},
         false},
        {"name without .exe",
         Call::LoginWechat,
         false,
         {QStringLiteral("WeChat")},
         {false},
         {probe, login},
         false},
        {"one-click, running",
         Call::LoginOneClick,
         false,
         running,
         {false, false},
         {probe, wechat, login},
         false},
        {"one-click, not running", Call::LoginOneClick, false, {}, {true}, {probe, login}, true},
        {"plain login", Call::Login, false, running, {false}, {login}, false},
        {"WeChat dialog asked for", Call::LoginByWechat, false, {}, {false}, {wechat}, false},
        {"logged in, WeChat", Call::LoginWechat, true, running, {}, {}, true},
        {"logged in, one-click", Call::LoginOneClick, true, running, {}, {}, true},
        {"logged in, plain", Call::Login, true, running, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUser::Instance()->logout();
        if (c.loggedIn) {
            QUser::Instance()->login(QStringLiteral("earlier-token"));
        }
        std::mutex mutex;
        QStringList events;
        CProcessProbe::setProbe([&events, &mutex, processes = c.processes] {
            std::lock_guard<std::mutex> lock(mutex);
            events.append(QStringLiteral("probe"));
            return processes;
        });
        QUserHelp help;
        help.enableOneClickLogin(c.call == Call::LoginOneClick);
        DialogScript script(c.accepts, events, mutex);
        bool result = false;
        switch (c.call) {
        case Call::Login:
        case Call::LoginOneClick:
            result = help.login();
            break;
        case Call::LoginWechat:
            result = help.loginWechat();
            break;
        case Call::LoginByWechat:
            result = help.loginByWechat(nullptr);
            break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(script.allAnswered());
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(events, c.order);
        // The follow-up requests of a login are answered before the next case.
        drainRequests();
    }
}

} // namespace
