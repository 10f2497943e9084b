/*
 * Runs an account server process for tests, each instance in its own temporary directory, served
 * over TLS with a development CA. start() must come first: it makes the CA with a script, writes
 * the seed JSON, launches the server on port 0 and reads its base URL from the first stdout line.
 * The dev calls and digest() both use the key the server writes next to its database.
 * loggedRequests() parses the server's request log, and the destructor stops the process.
 */
#include "AccountServer.h"

#include "HRequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>

namespace usertest {

namespace {

QString tmpDir()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(tmp);
}

// Products (torvane_win scans with method 1), the redirect links and one ad click.
const char kSeed[] = R"({
  "products": [{"id": "torvane_win", "name": "Torvane", "scan_login_method": 1}],
  "updates": [],
  "recommendations": {},
  "links": [{"act": "home", "name": "*", "url": "https://example.com/home"}],
  "ad_clicks": [{"device_code": "CLICKDEVICE0001", "strategy": "s7", "bd_vid": "bd-123", "qhclickid": "qh-9"}]
})";

} // namespace

AccountServer::~AccountServer()
{
    // The process is asked to terminate first, and killed only if it has not ended within 5 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool AccountServer::start(QString& error)
{
    static std::atomic<int> counter{0};
    // The atomic counter gives every server in the process its own directory, e.g.
    // account-server-1, then account-server-2.
    m_dir = tmpDir() + QStringLiteral("/account-server-%1").arg(++counter);
    const QString caDir = tmpDir() + QStringLiteral("/dev-ca");
    QDir().mkpath(m_dir);

    QProcess script;
    // Output is merged so that a failure message holds both stdout and stderr of the script.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(MAKE_DEV_CA_SCRIPT), {caDir});
    if (!script.waitForFinished(60000) || script.exitCode() != 0) {
        error = QStringLiteral("make-dev-ca.sh failed: ") + QString::fromUtf8(script.readAll());
        return false;
    }
    m_caFile = caDir + QStringLiteral("/ca.pem");

    QFile seed(m_dir + QStringLiteral("/seed.json"));
    if (!seed.open(QIODevice::WriteOnly) || seed.write(kSeed) < 0) {
        error = QStringLiteral("cannot write the seed");
        return false;
    }
    seed.close();

    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    // Port 0 lets the server pick a free port, which it reports in its readiness line.
    m_process.start(QStringLiteral(ACCOUNT_SERVER_PROGRAM),
                    {"--port", "0", "--dev", "--db", m_dir + "/account.db", "--log", m_dir + "/requests.log",
                     "--seed", seed.fileName(), "--tls-cert", caDir + "/server.pem", "--tls-key",
                     caDir + "/server.key", "--threads", "4"});
    QElapsedTimer timer;
    timer.start();
    // Waits for a whole line for up to 10 s, and stops early if the process exits.
    while (!m_process.canReadLine() && timer.elapsed() < 10000 && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("listening ")) || !line.endsWith(QLatin1Char('/'))) {
        error = QStringLiteral("no readiness line (\"%1\"); stderr: %2")
                    .arg(line, QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }
    // mid(10) drops the ten characters of "listening ", so "listening <url>/" leaves "<url>/", to
    // which dev paths are appended.
    m_baseUrl = line.mid(10);
    return true;
}

QValue AccountServer::devCall(const QString& pathAndQuery, bool post) const
{
    HRequest::setCaFile(m_caFile);
    HRequest request(m_baseUrl + pathAndQuery);
    request.setHttpType(post ? HTTP_TYPE_POST : HTTP_TYPE_GET);
    request.appendHeader(QStringLiteral("X-Dev-Key"), devKey());
    QValue data;
    QString error;
    // Any failure yields a null QValue, and the error text is dropped.
    if (!request.exec(data, error)) {
        return QValue();
    }
    return data;
}

QString AccountServer::devKey() const
{
    QFile file(m_dir + QStringLiteral("/account.db-dev-key"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

std::string AccountServer::digest(const std::string& value) const
{
    const QByteArray key = devKey().toLatin1();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty key, such as when the key file is missing, gives an empty string rather than an
    // HMAC made without a key.
    if (key.isEmpty() ||
        !HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char*>(value.data()),
              value.size(), mac, &length)) {
        return std::string();
    }
    // The SHA-256 MAC is 32 bytes, so the result is 64 lower-case hex characters.
    return QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex().toStdString();
}

QValue AccountServer::lastRequest() const
{
    return devCall(QStringLiteral("dev/last-request"), false);
}

bool AccountServer::advanceClock(int seconds) const
{
    // The clock counts as advanced only when the reply is a JSON object.
    return devCall(QStringLiteral("dev/clock?advance=%1").arg(seconds), true).isObject();
}

std::vector<LoggedRequest> AccountServer::loggedRequests() const
{
    std::vector<LoggedRequest> requests;
    QFile log(m_dir + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::ReadOnly)) {
        return requests;
    }
    QTextStream in(&log);
    while (!in.atEnd()) {
        // "<time> <peer> <method> <target> <status> ..."
        const QStringList fields = in.readLine().split(QLatin1Char(' '));
        // Lines with fewer than four fields are skipped, and /dev/ targets are left out so the
        // tests' own dev calls never appear.
        if (fields.size() >= 4 && !fields[3].startsWith(QLatin1String("/dev/"))) {
            requests.push_back(LoggedRequest{fields[2], fields[3]});
        }
    }
    return requests;
}

void ReplyCatcher::onReply(bool success, const QValue& value, const QString& text)
{
    ok = success;
    data = value;
    message = text;
    ++count;
    // Each reply overwrites the fields and raises count, and the signal wakes a test waiting on
    // it.
    emit replied();
}

} // namespace usertest
