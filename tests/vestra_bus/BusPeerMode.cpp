// The helper side of BusPeer: when TORVANE_BUS_PEER is set, this test binary
// runs as a bus endpoint driven through its input instead of running tests.
// It takes over before the first test, once the test main has created the
// application object.

#include "JsonUtil.h"
#include "QEventLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Long enough for any test, short enough that a helper left behind by a
// failed test does not linger.
constexpr int kLifetimeMs = 60000;

void say(const QByteArray& line)
{
    std::fflush(stdout);
    const QByteArray bytes = line + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

void forwardDebugText(QtMsgType, const QMessageLogContext&, const QString& text)
{
    say("log " + text.toUtf8());
}

void runCommand(const QByteArray& line)
{
    QEventLog* bus = QEventLog::Instance();
    const int blank = line.indexOf(' ');
    const QByteArray verb = blank < 0 ? line : line.left(blank);
    const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
    if (verb == "start") {
        bus->start();
    } else if (verb == "stop") {
        bus->stop();
    } else if (verb == "quit") {
        QCoreApplication::quit();
    } else if (verb == "send") {
        const int split = rest.indexOf(' ');
        Json::Value data;
        if (split < 0 || !jsonx::parse(rest.mid(split + 1), data)) {
            say("error bad send: " + rest);
            return;
        }
        bus->sendMessage(rest.left(split).toInt(), data);
    } else if (verb == "text") {
        bus->sendText(QString::fromUtf8(rest));
    } else if (verb == "ping") {
        say("pong " + rest);
    } else {
        say("error unknown command: " + line);
    }
}

int runPeer()
{
    qInstallMessageHandler(forwardDebugText);
    QEventLog* bus = QEventLog::Instance();
    QObject::connect(bus, &QEventLog::messageReceived, [](int type, const QValue& value) {
        say("recv " + QByteArray::number(type) + ' ' + jsonx::toBytes(value).trimmed());
    });

    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&input, &commands] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, int(n));
        for (int end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            runCommand(line);
        }
    });
    QTimer::singleShot(kLifetimeMs, [] {
        say("log lifetime over");
        QCoreApplication::quit();
    });
    say("pid " + QByteArray::number(QCoreApplication::applicationPid()));
    return QCoreApplication::exec();
}

class PeerMode : public testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("TORVANE_BUS_PEER")) {
            return;
        }
        const int result = runPeer();
        std::fflush(stdout);
        // The endpoint lives until the process ends, as in a product; the
        // test main's clean-up belongs to the parent test process.
        std::_Exit(result);
    }
};

testing::Environment* const g_peerMode = testing::AddGlobalTestEnvironment(new PeerMode);

} // namespace
