/*
 * Keeps the server's accounts, identities, devices, sessions, login tickets, SMS codes, catalogue
 * and reports in one SQLite database in WAL mode. Each public method takes a Lease, which borrows
 * a Connection from the pool (or opens a new one) and returns it when destroyed, and builds
 * Statements from that connection's cache of prepared statements. The constructor must finish
 * first: it checks WAL mode, narrows the file modes and runs any pending entries of kMigrations,
 * counted by user_version. Writes that take several statements run inside a Transaction that
 * begins immediately and rolls back if an exception escapes. Every SQLite failure surfaces as a
 * CStoreError.
 */
#include "CSqliteStore.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace asrv {

namespace {

// Schema migrations in order; migration i brings user_version from i to i + 1.
// Released migrations are never changed, only appended to.
const char* const kMigrations[] = {
    R"SQL(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nickname TEXT NOT NULL DEFAULT '',
    avatar TEXT NOT NULL DEFAULT '',
    username TEXT NOT NULL DEFAULT '',
    bind_phone TEXT NOT NULL DEFAULT '',
    bind_email TEXT NOT NULL DEFAULT '',
    reg_type INTEGER NOT NULL DEFAULT 0,
    password_hash TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE TABLE identities (
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    created_at INTEGER NOT NULL,
    PRIMARY KEY (kind, key)
);
CREATE TABLE devices (
    device_code TEXT PRIMARY KEY,
    soft_id TEXT NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    device_code TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE tickets (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    device_code TEXT NOT NULL,
    mac_code TEXT NOT NULL,
    state INTEGER NOT NULL,
    account_id INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    page_uuid TEXT NOT NULL DEFAULT '',
    auth_code_hash TEXT NOT NULL DEFAULT '',
    auth_user TEXT NOT NULL DEFAULT ''
);
CREATE INDEX tickets_page_uuid ON tickets(page_uuid);
CREATE TABLE sms_codes (
    phone TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    salt TEXT NOT NULL,
    device_id TEXT NOT NULL,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sms_sends (
    device_id TEXT NOT NULL,
    sent_at INTEGER NOT NULL
);
CREATE INDEX sms_sends_device ON sms_sends(device_id, sent_at);
CREATE TABLE products (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    scan_login_method INTEGER NOT NULL
);
CREATE TABLE updates (
    soft_id TEXT PRIMARY KEY,
    version TEXT NOT NULL,
    url TEXT NOT NULL,
    details TEXT NOT NULL,
    force_upgrade INTEGER NOT NULL,
    sha256 TEXT NOT NULL
);
CREATE TABLE recommendations (
    for_soft_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    id INTEGER NOT NULL,
    name TEXT NOT NULL,
    soft_identity TEXT NOT NULL,
    url TEXT NOT NULL,
    exe_download TEXT NOT NULL,
    hint TEXT NOT NULL,
    status INTEGER NOT NULL,
    down_mode INTEGER NOT NULL,
    PRIMARY KEY (for_soft_id, position)
);
CREATE TABLE links (
    act TEXT NOT NULL,
    name TEXT NOT NULL,
    url TEXT NOT NULL,
    PRIMARY KEY (act, name)
);
CREATE TABLE ad_clicks (
    device_code TEXT PRIMARY KEY,
    strategy TEXT NOT NULL,
    bd_vid TEXT NOT NULL,
    qhclickid TEXT NOT NULL
);
CREATE TABLE reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    soft_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    detail TEXT NOT NULL,
    at INTEGER NOT NULL
);
)SQL",
    // Send counts per phone (the resend limit is checked with the count),
    // and indexes for removing expired rows.
    R"SQL(
ALTER TABLE sms_sends ADD COLUMN phone TEXT NOT NULL DEFAULT '';
CREATE INDEX sms_sends_phone ON sms_sends(phone, sent_at);
CREATE INDEX sms_sends_time ON sms_sends(sent_at);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE INDEX tickets_expiry ON tickets(expires_at);
CREATE INDEX sms_codes_expiry ON sms_codes(expires_at);
CREATE INDEX reports_time ON reports(at);
)SQL",
    // Reports of one kind in the order they came, for keeping the newest.
    R"SQL(
CREATE INDEX reports_kind ON reports(kind, id);
)SQL",
    // The address that added a device, for the cap on new devices per
    // address; the address a report came from, for each sender's share.
    R"SQL(
ALTER TABLE devices ADD COLUMN first_peer TEXT NOT NULL DEFAULT '';
CREATE INDEX devices_peer ON devices(first_peer, first_seen);
ALTER TABLE reports ADD COLUMN peer TEXT NOT NULL DEFAULT '';
CREATE INDEX reports_sender ON reports(kind, peer, device_code, id);
)SQL",
    // The sessions of a device code and account, newest last, for keeping
    // only the newest.
    R"SQL(
CREATE INDEX sessions_device ON sessions(device_code, account_id, created_at);
)SQL",
};

// How long a connection waits on a locked database before a statement fails as busy; checkpoint
// lowers it for a moment and then sets this value again.
constexpr int kBusyTimeoutMs = 5000;

// The number of migrations, which is also the schema version this code produces; migrate refuses a
// database whose user_version is above it.
constexpr int kMigrationCount = static_cast<int>(sizeof(kMigrations) / sizeof(kMigrations[0]));

} // namespace

// One SQLite connection with its prepared statements.
struct CSqliteStore::Connection
{
    // Owned by this object and closed in the destructor, after every cached statement is
    // finalized.
    sqlite3* db = nullptr;
    // Keyed by the address of the SQL text, not its contents, so callers must pass text whose
    // address never changes (string literals or function-local statics, as ticket does); text
    // built anew on each call would prepare and keep one more statement every time.
    std::map<const char*, sqlite3_stmt*> statements;

    // Statements are finalized first because sqlite3_close will not close a handle that still has
    // unfinalized statements.
    ~Connection()
    {
        for (auto& entry : statements) {
            sqlite3_finalize(entry.second);
        }
        sqlite3_close(db);
    }

    // Reads SQLite's latest error for this connection, so it has to be called right after the
    // failing call, before any other call on db replaces the message.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw CStoreError("database error (" + what + "): " + sqlite3_errmsg(db));
    }

    void exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The message sqlite3_exec allocated is preferred; it is copied into reason first, so
            // freeing it before the throw is fine.
            const std::string reason = message ? message : sqlite3_errmsg(db);
            sqlite3_free(message);
            throw CStoreError("database error: " + reason);
        }
    }

    // A second call with the same pointer gets the cached statement back; if prepare fails, it
    // throws and nothing is cached.
    sqlite3_stmt* prepared(const char* sql)
    {
        const auto found = statements.find(sql);
        if (found != statements.end()) {
            return found->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            fail(sql);
        }
        statements.emplace(sql, stmt);
        return stmt;
    }
};

// A connection borrowed from the pool for one operation. Request threads
// each get their own, so reads run side by side (WAL lets them) and only
// writers wait for each other, in SQLite.
class CSqliteStore::Lease
{
public:
    // The connection is acquired in the initializer, so a Lease either holds a connection or its
    // constructor throws.
    explicit Lease(CSqliteStore& store) : m_store(store), m_conn(store.acquire()) {}
    // Gives the connection back even when the operation threw. Statements built on it are declared
    // after the lease in the same scope, so they are destroyed and reset before this runs.
    ~Lease() { m_store.release(std::move(m_conn)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Connection& connection() { return *m_conn; }
    sqlite3* db() { return m_conn->db; }
    void exec(const char* sql) { m_conn->exec(sql); }

private:
    CSqliteStore& m_store;
    std::unique_ptr<Connection> m_conn;
};

// A prepared statement borrowed from the connection's cache for one use:
// binds in order, steps, reads columns and resets itself when it goes out of
// scope.
class CSqliteStore::Statement
{
public:
    // The statement stays owned by the connection's cache; this object only uses it while the
    // lease lives.
    Statement(Lease& lease, const char* sql) : m_conn(lease.connection()), m_stmt(m_conn.prepared(sql)) {}
    // Resetting ends any read still in progress, so the statement holds no lock. With its bindings
    // cleared, the cached statement is ready for the next user.
    ~Statement()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Each bind fills the next placeholder in order: m_index starts at 0, so the first bind goes
    // to 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may die before the
    // statement is stepped, and the explicit size keeps embedded NUL bytes.
    Statement& bind(const std::string& text)
    {
        check(sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, ++m_index, value));
        return *this;
    }
    // A bool is stored as the integer 1 or 0.
    Statement& bind(int value) { return bind(static_cast<std::int64_t>(value)); }
    Statement& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }

    // True while a row is there.
    bool step()
    {
        // Any result other than a row or done throws, with the statement's SQL in the message.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            m_conn.fail(sqlite3_sql(m_stmt));
        }
        return false;
    }
    // Runs a statement that returns no rows; the number of rows changed.
    int run()
    {
        // Steps to the end and discards any rows. sqlite3_changes then gives the rows this INSERT,
        // UPDATE or DELETE changed, and callers compare it with 1 to learn whether a conditional
        // write took effect.
        while (step()) {
        }
        return sqlite3_changes(m_conn.db);
    }

    std::string text(int column) const
    {
        // The text is fetched before its byte count, the order SQLite needs so that the count
        // measures the converted text; a NULL column gives an empty string.
        const unsigned char* data = sqlite3_column_text(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }
    // A NULL column, such as MAX over no rows, reads as 0.
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    // Any bind failure, such as an index past the statement's last placeholder, throws with the
    // label "bind".
    void check(int rc)
    {
        if (rc != SQLITE_OK) {
            m_conn.fail("bind");
        }
    }

    Connection& m_conn;
    sqlite3_stmt* m_stmt;
    // Index of the last placeholder bound; each bind increments it before use.
    int m_index = 0;
};

namespace {

// BEGIN IMMEDIATE ... COMMIT, rolled back when an exception leaves the scope.
class Transaction
{
public:
    // BEGIN IMMEDIATE takes the write lock at once, so two transactions cannot both read and then
    // block each other when they upgrade; the wait for the lock is bounded by the busy timeout. If
    // BEGIN throws, no object exists yet, so no ROLLBACK is sent.
    explicit Transaction(std::function<void(const char*)> exec) : m_exec(std::move(exec))
    {
        m_exec("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        // Reached without commit only when the scope is left early, in practice by an exception or
        // by the continue in migrate; ROLLBACK undoes everything since BEGIN.
        if (!m_done) {
            try {
                m_exec("ROLLBACK");
            } catch (const CStoreError&) {
                // The original failure is what the caller needs to see.
            }
        }
    }
    // If COMMIT throws, m_done stays false and the destructor tries a ROLLBACK.
    void commit()
    {
        m_exec("COMMIT");
        m_done = true;
    }

private:
    // In this file this is always the lease's exec, run on the same connection as the statements
    // inside the transaction.
    std::function<void(const char*)> m_exec;
    bool m_done = false;
};

// Fills an Account from column values; the queries here never select password_hash, so it is never
// read back.
Account readAccount(std::int64_t id, const std::string& nickname, const std::string& avatar,
                    const std::string& username, const std::string& phone, const std::string& email,
                    int regType)
{
    Account a;
    a.id = id;
    a.nickname = nickname;
    a.avatar = avatar;
    a.username = username;
    a.bindPhone = phone;
    a.bindEmail = email;
    a.regType = regType;
    return a;
}

// Despite its name, this is a whole query for one account by id; account binds the id.
constexpr const char* kAccountColumns =
    "SELECT id, nickname, avatar, username, bind_phone, bind_email, reg_type FROM accounts WHERE id = ?";

// Holders of rows and how many of them each may keep.
struct Holder
{
    // Holds an address or a device code, depending on the level trimReports is working at.
    std::string key;
    std::int64_t count = 0;
    std::int64_t newest = 0; // id of its newest row
    // Set by shareOut; the number of this holder's newest rows that survive.
    std::int64_t keep = 0;
};

// Shares budget out between the holders as evenly as their counts allow:
// one holding less than an even share keeps all its rows and leaves the
// rest to the others. When there are more holders than rows to keep, those
// holding fewer rows, then those whose newest row is newer, keep theirs.
void shareOut(std::vector<Holder>& holders, std::int64_t budget)
{
    // Holders are sorted by count, smallest first, and on equal counts the one with the newer
    // newest row comes first, so what small holders leave unused flows on to the larger ones later
    // in the list.
    std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) {
        return a.count != b.count ? a.count < b.count : a.newest > b.newest;
    });
    std::int64_t left = budget;
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const auto others = static_cast<std::int64_t>(holders.size() - i);
        // Each holder gets the remaining budget divided by the holders still left, rounded up and
        // capped at its count. Example: budget 10, counts 2, 5, 9: min(2, 4) = 2 leaves 8; min(5,
        // 4) = 4 leaves 4; min(9, 4) = 4. With budget 2 and three holders of 1 row each, the first
        // two keep 1 and the last keeps 0.
        holders[i].keep = std::min(holders[i].count, (left + others - 1) / others);
        left -= holders[i].keep;
    }
}

// Ends in a space so that callers can append a WHERE clause; readTicket reads the columns in this
// order.
constexpr const char* kTicketColumns =
    "SELECT id, kind, device_code, mac_code, state, account_id, created_at, "
    "expires_at, page_uuid, auth_code_hash, auth_user FROM tickets ";

} // namespace

CSqliteStore::CSqliteStore(const std::string& path) : m_path(path)
{
    // Memory statistics take one global mutex on every allocation, which the
    // request threads would queue on. The setting applies only before SQLite
    // initialises; later it is refused and changes nothing.
    static const bool configured = [] {
        // A static local is set up once per process and safely across threads, so only the first
        // store constructed makes the call.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    // The first connection is opened here, so open errors and the WAL check are thrown from the
    // constructor.
    std::unique_ptr<Connection> first = open();
    {
        sqlite3_stmt* wal = first->prepared("PRAGMA journal_mode = WAL");
        const bool ok = sqlite3_step(wal) == SQLITE_ROW &&
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(wal, 0))) == "wal";
        sqlite3_reset(wal);
        if (!ok) {
            throw CStoreError("the database " + path + " cannot use WAL mode");
        }
    }
    // Goes into the pool, so the leases in migrate reuse this connection.
    m_free.push_back(std::move(first));
    // Files made by an older server or another umask keep their mode:
    // accounts, phone numbers and session digests are the server user's alone.
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        // A path that cannot be opened, including a -wal or -shm file that does not exist yet, is
        // skipped.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info
        {
        };
        // A regular file with no group or other bits passes as it is; otherwise fchmod on the
        // opened descriptor keeps only the owner bits, so 0644 becomes 0600. Anything that is not
        // a regular file, or a failed fstat or fchmod, throws.
        const bool narrowed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                              ((info.st_mode & 0077) == 0 || ::fchmod(fd, info.st_mode & 0700) == 0);
        ::close(fd);
        if (!narrowed) {
            throw CStoreError("cannot restrict " + file + " to its owner");
        }
    }
    // Runs once the pool holds the first connection and the files are narrowed.
    migrate();
}

CSqliteStore::~CSqliteStore() = default;

std::unique_ptr<CSqliteStore::Connection> CSqliteStore::open()
{
    auto conn = std::make_unique<Connection>();
    // SQLITE_OPEN_NOMUTEX leaves the handle without SQLite's own locking, so each connection must
    // be used by one thread at a time, which a Lease provides. On failure the Connection
    // destructor still closes whatever handle was made.
    if (sqlite3_open_v2(m_path.c_str(), &conn->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string reason = conn->db ? sqlite3_errmsg(conn->db) : "out of memory";
        throw CStoreError("cannot open the database " + m_path + ": " + reason);
    }
    // The busy timeout is set per connection, so every connection in the pool gets it here.
    sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
    // In WAL mode, NORMAL avoids syncing on every commit while keeping the database consistent;
    // only the last commits before a power loss may be lost.
    conn->exec("PRAGMA synchronous = NORMAL");
    // A checkpoint that resets the WAL also cuts its file down to this.
    conn->exec("PRAGMA journal_size_limit = 4194304");
    // Foreign keys are a per-connection setting and off by default, so the REFERENCES clauses in
    // the schema are enforced only because each connection turns them on here.
    conn->exec("PRAGMA foreign_keys = ON");
    return conn;
}

std::unique_ptr<CSqliteStore::Connection> CSqliteStore::acquire()
{
    {
        // The lock is released before open, so a slow open holds up no other thread. The pool has
        // no cap: every lease beyond the free count opens a new connection, and release keeps it
        // for reuse.
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (!m_free.empty()) {
            std::unique_ptr<Connection> conn = std::move(m_free.back());
            m_free.pop_back();
            return conn;
        }
    }
    return open();
}

// Stores the connection for the next acquire; the pool lock guards m_free against threads that
// borrow at the same time.
void CSqliteStore::release(std::unique_ptr<Connection> conn)
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    m_free.push_back(std::move(conn));
}

// The version migrate brings the database to.
int CSqliteStore::schemaVersion()
{
    return kMigrationCount;
}

int CSqliteStore::userVersion()
{
    Lease lease(*this);
    Statement s(lease, "PRAGMA user_version");
    // A new, empty database reports 0, so migrate runs every migration on it.
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void CSqliteStore::migrate()
{
    // Read on a lease of its own, which goes back to the pool before the lease below is taken.
    const int current = userVersion();
    if (current > kMigrationCount) {
        throw CStoreError("the database has schema version " + std::to_string(current) +
                          ", newer than this server knows (" + std::to_string(kMigrationCount) + ")");
    }
    Lease lease(*this);
    // One transaction per migration, so a failure leaves user_version at the last one completed
    // and the next start resumes from there.
    for (int version = current; version < kMigrationCount; ++version) {
        Transaction tx([&lease](const char* sql) { lease.exec(sql); });
        // Another server process may have migrated in the meantime.
        Statement check(lease, "PRAGMA user_version");
        // The write lock from BEGIN IMMEDIATE is held at this point, so the value cannot change
        // before commit. On continue, tx is destroyed without commit and its ROLLBACK just ends
        // the empty transaction.
        if (check.step() && check.integer(0) > version) {
            continue;
        }
        // The whole multi-statement script runs inside the transaction; schema changes in SQLite
        // are transactional, so a script that fails halfway is rolled back whole.
        lease.exec(kMigrations[version]);
        lease.exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
        tx.commit();
    }
}

// --- accounts ---

Account CSqliteStore::accountForIdentity(const Identity& identity, const Account& fresh, std::int64_t now)
{
    // Returns the account bound to the identity, or creates one from fresh and binds the identity
    // to it. This runs in one immediate transaction, so two first logins with the same identity
    // cannot both create an account: the second waits for the lock and then finds the first one's
    // row.
    Lease lease(*this);
    Transaction tx([&lease](const char* sql) { lease.exec(sql); });
    std::int64_t id = 0;
    {
        Statement s(lease, "SELECT account_id FROM identities WHERE kind = ? AND key = ?");
        s.bind(identity.kind).bind(identity.key);
        if (s.step()) {
            id = s.integer(0);
        }
    }
    // 0 means no binding was found; AUTOINCREMENT ids start at 1, so no real account has id 0.
    if (id == 0) {
        {
            Statement s(lease, "INSERT INTO accounts (nickname, avatar, username, bind_phone, bind_email, "
                               "reg_type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
            s.bind(fresh.nickname)
                .bind(fresh.avatar)
                .bind(fresh.username)
                .bind(fresh.bindPhone)
                .bind(fresh.bindEmail)
                .bind(fresh.regType)
                .bind(now)
                .run();
        }
        // The rowid of the accounts insert just run on this connection, which no other thread can
        // use while the lease holds it.
        id = sqlite3_last_insert_rowid(lease.db());
        Statement s(lease, "INSERT INTO identities (kind, key, account_id, created_at) VALUES (?, ?, ?, ?)");
        s.bind(identity.kind).bind(identity.key).bind(id).bind(now).run();
    }
    tx.commit();
    // account takes a second lease and reads after the commit, so the result is the stored row. An
    // identity bound to an account row that is gone ends in the throw.
    const std::optional<Account> found = account(id);
    if (!found) {
        throw CStoreError("identity " + identity.kind + " names a missing account");
    }
    return *found;
}

// nullopt when no account has this id.
std::optional<Account> CSqliteStore::account(std::int64_t id)
{
    Lease lease(*this);
    Statement s(lease, kAccountColumns);
    s.bind(id);
    if (!s.step()) {
        return std::nullopt;
    }
    return readAccount(s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                       static_cast<int>(s.integer(6)));
}

bool CSqliteStore::addIdentity(const Identity& identity, std::int64_t accountId, std::int64_t now)
{
    Lease lease(*this);
    Statement s(lease, "INSERT INTO identities (kind, key, account_id, created_at) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT (kind, key) DO NOTHING");
    s.bind(identity.kind).bind(identity.key).bind(accountId).bind(now);
    if (s.run() == 1) {
        return true;
    }
    Statement owner(lease, "SELECT account_id FROM identities WHERE kind = ? AND key = ?");
    owner.bind(identity.kind).bind(identity.key);
    return owner.step() && owner.integer(0) == accountId;
}

void CSqliteStore::updateAccount(const Account& a)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE accounts SET nickname = ?, avatar = ?, username = ?, bind_phone = ?, "
                       "bind_email = ?, reg_type = ? WHERE id = ?");
    s.bind(a.nickname)
        .bind(a.avatar)
        .bind(a.username)
        .bind(a.bindPhone)
        .bind(a.bindEmail)
        .bind(a.regType)
        .bind(a.id);
    s.run();
}

void CSqliteStore::setPasswordHash(std::int64_t accountId, const std::string& hash)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE accounts SET password_hash = ? WHERE id = ?");
    s.bind(hash).bind(accountId).run();
}

// --- devices ---

bool CSqliteStore::touchDevice(const std::string& deviceCode, const std::string& softId,
                               const std::string& peer, std::int64_t now, int newPerPeer, std::int64_t window)
{
    // Returns true when the device is known or newly admitted, and false when a new device is
    // refused by the cap for its address. The update runs first, so known devices are refreshed
    // even when their address is at its cap.
    Lease lease(*this);
    {
        Statement known(lease, "UPDATE devices SET last_seen = ?, soft_id = ? WHERE device_code = ?");
        if (known.bind(now).bind(softId).bind(deviceCode).run() == 1) {
            return true;
        }
    }
    // Counted and added in one statement: new devices at once cannot pass
    // the cap together. A device added meanwhile by another request is
    // known, whatever the count.
    Statement s(lease, "INSERT INTO devices (device_code, soft_id, first_seen, last_seen, first_peer) "
                       "SELECT ?1, ?2, ?3, ?3, ?4 WHERE (SELECT COUNT(*) FROM devices WHERE first_peer = ?4 "
                       "AND first_seen > ?5) < ?6 "
                       "ON CONFLICT (device_code) DO UPDATE SET last_seen = excluded.last_seen, "
                       "soft_id = excluded.soft_id");
    // The numbered placeholders ?1 to ?6 are filled in bind order, and reused numbers take the
    // same value. Example: newPerPeer 3, window 3600, now 10000 counts this peer's devices with
    // first_seen above 6400; with 3 of them, 3 < 3 fails, nothing is inserted, run returns 0 and
    // the result is false.
    return s.bind(deviceCode).bind(softId).bind(now).bind(peer).bind(now - window).bind(newPerPeer).run() ==
           1;
}

// --- sessions ---

void CSqliteStore::addSession(const Session& session, int kept)
{
    // Adds the session and trims the other sessions of the same device code and account.
    Lease lease(*this);
    // Added and trimmed in one transaction: logins at once cannot leave
    // more than kept together.
    Transaction tx([&lease](const char* sql) { lease.exec(sql); });
    {
        Statement s(lease, "INSERT INTO sessions (token_hash, account_id, device_code, created_at, "
                           "expires_at, revoked) VALUES (?, ?, ?, ?, ?, ?)");
        s.bind(session.tokenHash)
            .bind(session.accountId)
            .bind(session.deviceCode)
            .bind(session.createdAt)
            .bind(session.expiresAt)
            .bind(session.revoked)
            .run();
    }
    // The new session is kept whatever its time (a clock set back); of the
    // others the newest kept - 1, revoked and expired ones counted too.
    Statement s(lease, "DELETE FROM sessions WHERE rowid IN (SELECT rowid FROM sessions "
                       "WHERE device_code = ?1 AND account_id = ?2 AND token_hash != ?3 "
                       "ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?4)");
    // With kept 3, OFFSET 2 spares the two newest other sessions and deletes the rest; kept 0 or 1
    // gives OFFSET 0 and deletes them all. LIMIT -1 means no limit, and on equal created_at the
    // higher rowid, the later insert, counts as newer.
    s.bind(session.deviceCode)
        .bind(session.accountId)
        .bind(session.tokenHash)
        .bind(std::max(kept, 1) - 1)
        .run();
    tx.commit();
}

std::optional<Session> CSqliteStore::liveSession(const std::string& tokenHash, std::int64_t now,
                                                 Account* account)
{
    // Finds a session only if it is not revoked, has not expired at now and its account row
    // exists, since the inner join drops orphans. The optional account is filled from the same
    // row, and nullptr skips that step.
    Lease lease(*this);
    Statement s(lease, "SELECT s.token_hash, s.account_id, s.device_code, s.created_at, s.expires_at, "
                       "a.nickname, a.avatar, a.username, a.bind_phone, a.bind_email, a.reg_type "
                       "FROM sessions s JOIN accounts a ON a.id = s.account_id "
                       "WHERE s.token_hash = ? AND s.revoked = 0 AND s.expires_at > ?");
    s.bind(tokenHash).bind(now);
    if (!s.step()) {
        return std::nullopt;
    }
    Session session;
    session.tokenHash = s.text(0);
    session.accountId = s.integer(1);
    session.deviceCode = s.text(2);
    session.createdAt = s.integer(3);
    session.expiresAt = s.integer(4);
    if (account) {
        *account = readAccount(session.accountId, s.text(5), s.text(6), s.text(7), s.text(8), s.text(9),
                               static_cast<int>(s.integer(10)));
    }
    return session;
}

void CSqliteStore::revokeSession(const std::string& tokenHash)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE sessions SET revoked = 1 WHERE token_hash = ?");
    s.bind(tokenHash).run();
}

// --- tickets ---

bool CSqliteStore::addTicket(const Ticket& t)
{
    // The caller supplies the id. When that id is taken, the existing ticket is left unchanged and
    // false is returned.
    Lease lease(*this);
    Statement s(lease,
                "INSERT INTO tickets (id, kind, device_code, mac_code, state, account_id, created_at, "
                "expires_at, page_uuid, auth_code_hash, auth_user) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (id) DO NOTHING");
    s.bind(t.id)
        .bind(t.kind)
        .bind(t.deviceCode)
        .bind(t.macCode)
        .bind(static_cast<int>(t.state))
        .bind(t.accountId)
        .bind(t.createdAt)
        .bind(t.expiresAt)
        .bind(t.pageUuid)
        .bind(t.authCodeHash)
        .bind(t.authUser);
    return s.run() == 1;
}

namespace {

// Generic over S, so it can read a Statement without naming that private nested type. The column
// indexes follow kTicketColumns.
template <typename S>
Ticket readTicket(const S& s)
{
    Ticket t;
    t.id = s.integer(0);
    t.kind = s.text(1);
    t.deviceCode = s.text(2);
    t.macCode = s.text(3);
    t.state = static_cast<TicketState>(s.integer(4));
    t.accountId = s.integer(5);
    t.createdAt = s.integer(6);
    t.expiresAt = s.integer(7);
    t.pageUuid = s.text(8);
    t.authCodeHash = s.text(9);
    t.authUser = s.text(10);
    return t;
}

} // namespace

std::optional<Ticket> CSqliteStore::ticket(std::int64_t id)
{
    Lease lease(*this);
    // Built once, so its c_str address stays the same between calls, as the address-keyed
    // statement cache needs.
    static const std::string sql = std::string(kTicketColumns) + "WHERE id = ?";
    Statement s(lease, sql.c_str());
    s.bind(id);
    if (!s.step()) {
        return std::nullopt;
    }
    return readTicket(s);
}

std::optional<Ticket> CSqliteStore::ticketByPageUuid(const std::string& uuid)
{
    // page_uuid defaults to '', so an empty key would match every ticket that has none. The index
    // on it is not unique, so when several rows share a uuid, the first row SQLite returns wins.
    if (uuid.empty()) {
        return std::nullopt;
    }
    Lease lease(*this);
    static const std::string sql = std::string(kTicketColumns) + "WHERE page_uuid = ?";
    Statement s(lease, sql.c_str());
    s.bind(uuid);
    if (!s.step()) {
        return std::nullopt;
    }
    return readTicket(s);
}

bool CSqliteStore::moveTicket(std::int64_t id, TicketState from, TicketState to, std::int64_t accountId,
                              const std::string& authCodeHash, const std::string& authUser)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE tickets SET state = ?, "
                       "account_id = CASE WHEN ? != 0 THEN ? ELSE account_id END, "
                       "auth_code_hash = CASE WHEN ? != '' THEN ? ELSE auth_code_hash END, "
                       "auth_user = CASE WHEN ? != '' THEN ? ELSE auth_user END "
                       "WHERE id = ? AND state = ?");
    s.bind(static_cast<int>(to))
        .bind(accountId)
        .bind(accountId)
        .bind(authCodeHash)
        .bind(authCodeHash)
        .bind(authUser)
        .bind(authUser)
        .bind(id)
        .bind(static_cast<int>(from));
    return s.run() == 1;
}

void CSqliteStore::setTicketPageUuid(std::int64_t id, const std::string& uuid)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE tickets SET page_uuid = ? WHERE id = ?");
    s.bind(uuid).bind(id).run();
}

// --- SMS codes ---

std::optional<SmsCode> CSqliteStore::smsCode(const std::string& phone)
{
    // Each phone has at most one code row, since phone is the primary key.
    Lease lease(*this);
    Statement s(lease, "SELECT phone, code_hash, salt, device_id, sent_at, expires_at, attempts, used "
                       "FROM sms_codes WHERE phone = ?");
    s.bind(phone);
    if (!s.step()) {
        return std::nullopt;
    }
    SmsCode c;
    c.phone = s.text(0);
    c.codeHash = s.text(1);
    c.salt = s.text(2);
    c.deviceId = s.text(3);
    c.sentAt = s.integer(4);
    c.expiresAt = s.integer(5);
    c.attempts = static_cast<int>(s.integer(6));
    c.used = s.integer(7) != 0;
    return c;
}

void CSqliteStore::putSmsCode(const SmsCode& c)
{
    // INSERT OR REPLACE swaps out the phone's whole previous row, so attempts and used take the
    // values in c, not the old ones.
    Lease lease(*this);
    Statement s(lease, "INSERT OR REPLACE INTO sms_codes (phone, code_hash, salt, device_id, sent_at, "
                       "expires_at, attempts, used) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(c.phone)
        .bind(c.codeHash)
        .bind(c.salt)
        .bind(c.deviceId)
        .bind(c.sentAt)
        .bind(c.expiresAt)
        .bind(c.attempts)
        .bind(c.used)
        .run();
}

std::int64_t CSqliteStore::reserveSmsSend(const std::string& phone, const std::string& deviceId,
                                          std::int64_t now, std::int64_t resendAfter, int perDevice,
                                          std::int64_t window)
{
    Lease lease(*this);
    Statement s(lease, "INSERT INTO sms_sends (device_id, phone, sent_at) SELECT ?, ?, ? "
                       "WHERE NOT EXISTS (SELECT 1 FROM sms_sends WHERE phone = ? AND sent_at > ?) "
                       "AND (SELECT COUNT(*) FROM sms_sends WHERE device_id = ? AND sent_at > ?) < ?");
    s.bind(deviceId)
        .bind(phone)
        .bind(now)
        .bind(phone)
        .bind(now - resendAfter)
        .bind(deviceId)
        .bind(now - window)
        .bind(perDevice);
    return s.run() == 1 ? sqlite3_last_insert_rowid(lease.db()) : 0;
}

void CSqliteStore::releaseSmsSend(std::int64_t id)
{
    Lease lease(*this);
    Statement s(lease, "DELETE FROM sms_sends WHERE rowid = ?");
    s.bind(id).run();
}

std::int64_t CSqliteStore::lastSmsSend(const std::string& phone)
{
    Lease lease(*this);
    Statement s(lease, "SELECT MAX(sent_at) FROM sms_sends WHERE phone = ?");
    s.bind(phone);
    return s.step() ? s.integer(0) : 0;
}

bool CSqliteStore::addSmsAttempt(const std::string& phone, std::int64_t sentAt, int maxAttempts,
                                 std::int64_t now)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ? AND sent_at = ? "
                       "AND used = 0 AND expires_at > ? AND attempts < ?");
    s.bind(phone).bind(sentAt).bind(now).bind(maxAttempts);
    return s.run() == 1;
}

bool CSqliteStore::useSmsCode(const std::string& phone, std::int64_t sentAt, int maxAttempts)
{
    Lease lease(*this);
    Statement s(lease, "UPDATE sms_codes SET used = 1 WHERE phone = ? AND sent_at = ? AND used = 0 "
                       "AND attempts <= ?");
    s.bind(phone).bind(sentAt).bind(maxAttempts);
    return s.run() == 1;
}

// --- catalogue ---

void CSqliteStore::replaceCatalogue(const Catalogue& c)
{
    // Empties the five catalogue tables and refills them in one transaction. Readers on other
    // connections see either the old or the new catalogue, and a duplicate key in c throws and
    // rolls back everything. Each loop passes the same literal, so the cached statement is reused
    // and reset at the end of every pass.
    Lease lease(*this);
    Transaction tx([&lease](const char* sql) { lease.exec(sql); });
    lease.exec("DELETE FROM products; DELETE FROM updates; DELETE FROM recommendations; DELETE FROM links; "
               "DELETE FROM ad_clicks;");
    for (const Product& p : c.products) {
        Statement s(lease, "INSERT INTO products (id, name, scan_login_method) VALUES (?, ?, ?)");
        s.bind(p.id).bind(p.name).bind(p.scanLoginMethod).run();
    }
    for (const UpdateConfig& u : c.updates) {
        Statement s(lease, "INSERT INTO updates (soft_id, version, url, details, force_upgrade, sha256) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
        s.bind(u.softId)
            .bind(u.version)
            .bind(u.url)
            .bind(u.details)
            .bind(u.forceUpgrade)
            .bind(u.sha256)
            .run();
    }
    for (const Recommendation& r : c.recommendations) {
        Statement s(lease,
                    "INSERT INTO recommendations (for_soft_id, position, id, name, soft_identity, url, "
                    "exe_download, hint, status, down_mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(r.forSoftId)
            .bind(r.position)
            .bind(r.id)
            .bind(r.name)
            .bind(r.softIdentity)
            .bind(r.url)
            .bind(r.exeDownload)
            .bind(r.hint)
            .bind(r.status)
            .bind(r.downMode)
            .run();
    }
    for (const LinkTarget& l : c.links) {
        Statement s(lease, "INSERT INTO links (act, name, url) VALUES (?, ?, ?)");
        s.bind(l.act).bind(l.name).bind(l.url).run();
    }
    for (const AdClick& a : c.adClicks) {
        Statement s(lease,
                    "INSERT INTO ad_clicks (device_code, strategy, bd_vid, qhclickid) VALUES (?, ?, ?, ?)");
        s.bind(a.deviceCode).bind(a.strategy).bind(a.bdVid).bind(a.qhclickid).run();
    }
    tx.commit();
}

std::optional<Product> CSqliteStore::product(const std::string& id)
{
    Lease lease(*this);
    Statement s(lease, "SELECT id, name, scan_login_method FROM products WHERE id = ?");
    s.bind(id);
    if (!s.step()) {
        return std::nullopt;
    }
    return Product{s.text(0), s.text(1), static_cast<int>(s.integer(2))};
}

std::optional<UpdateConfig> CSqliteStore::updateConfig(const std::string& softId)
{
    Lease lease(*this);
    Statement s(
        lease, "SELECT soft_id, version, url, details, force_upgrade, sha256 FROM updates WHERE soft_id = ?");
    s.bind(softId);
    if (!s.step()) {
        return std::nullopt;
    }
    return UpdateConfig{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, s.text(5)};
}

std::vector<Recommendation> CSqliteStore::recommendations(const std::string& forSoftId)
{
    Lease lease(*this);
    Statement s(lease,
                "SELECT for_soft_id, position, id, name, soft_identity, url, exe_download, hint, status, "
                "down_mode FROM recommendations WHERE for_soft_id = ? ORDER BY position");
    s.bind(forSoftId);
    std::vector<Recommendation> list;
    while (s.step()) {
        Recommendation r;
        r.forSoftId = s.text(0);
        r.position = static_cast<int>(s.integer(1));
        r.id = static_cast<int>(s.integer(2));
        r.name = s.text(3);
        r.softIdentity = s.text(4);
        r.url = s.text(5);
        r.exeDownload = s.text(6);
        r.hint = s.text(7);
        r.status = static_cast<int>(s.integer(8));
        r.downMode = static_cast<int>(s.integer(9));
        list.push_back(std::move(r));
    }
    return list;
}

std::optional<LinkTarget> CSqliteStore::link(const std::string& act, const std::string& name)
{
    Lease lease(*this);
    Statement s(lease, "SELECT act, name, url FROM links WHERE act = ? AND name IN (?, '*') "
                       "ORDER BY name = '*' LIMIT 1");
    s.bind(act).bind(name);
    if (!s.step()) {
        return std::nullopt;
    }
    return LinkTarget{s.text(0), s.text(1), s.text(2)};
}

std::optional<AdClick> CSqliteStore::adClick(const std::string& deviceCode)
{
    Lease lease(*this);
    Statement s(lease,
                "SELECT device_code, strategy, bd_vid, qhclickid FROM ad_clicks WHERE device_code = ?");
    s.bind(deviceCode);
    if (!s.step()) {
        return std::nullopt;
    }
    return AdClick{s.text(0), s.text(1), s.text(2), s.text(3)};
}

// --- reports ---

void CSqliteStore::addReport(const Report& r)
{
    // Cuts soft id, device code and detail to kReportFieldBytes without splitting a UTF-8
    // character, moving back while the byte at the cut is a continuation byte (10xxxxxx). Example
    // with a limit of 4 and bytes a b E2 82 AC: bytes 4 and 3 are continuation bytes, byte 2
    // starts the character, so "ab" is kept. kind and peer are stored uncut.
    const auto cut = [](const std::string& text) {
        if (text.size() <= kReportFieldBytes) {
            return text;
        }
        std::size_t end = kReportFieldBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        return text.substr(0, end);
    };
    Lease lease(*this);
    Statement s(
        lease,
        "INSERT INTO reports (kind, soft_id, device_code, detail, at, peer) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(r.kind)
        .bind(cut(r.softId))
        .bind(cut(r.deviceCode))
        .bind(cut(r.detail))
        .bind(r.at)
        .bind(r.peer)
        .run();
}

int CSqliteStore::reportCount(const std::string& kind)
{
    Lease lease(*this);
    Statement s(lease, "SELECT COUNT(*) FROM reports WHERE kind = ?");
    s.bind(kind);
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

int CSqliteStore::trimReports(std::int64_t kept)
{
    Lease lease(*this);
    std::vector<std::string> kinds;
    {
        Statement s(lease, "SELECT DISTINCT kind FROM reports");
        while (s.step()) {
            kinds.push_back(s.text(0));
        }
    }
    // The holders (addresses, or senders within one) of a kind's rows with
    // their counts and newest row.
    const auto holders = [](Statement& s) {
        std::vector<Holder> list;
        while (s.step()) {
            // Columns are key, count and newest id; keep starts at 0 until shareOut sets it.
            list.push_back({s.text(0), s.integer(1), s.integer(2)});
        }
        return list;
    };
    int removed = 0;
    for (const std::string& kind : kinds) {
        {
            Statement count(lease, "SELECT COUNT(*) FROM reports WHERE kind = ?");
            // Kinds at or below kept are left untouched.
            if (!count.bind(kind).step() || count.integer(0) <= kept) {
                continue;
            }
        }
        std::vector<Holder> peers;
        {
            // Rows added before the peer column existed carry '' and count as one address.
            Statement s(lease, "SELECT peer, COUNT(*), MAX(id) FROM reports WHERE kind = ? GROUP BY peer");
            s.bind(kind);
            peers = holders(s);
        }
        shareOut(peers, kept);
        for (const Holder& peer : peers) {
            // An address that fits its share loses nothing, and its senders are not looked at.
            if (peer.keep >= peer.count) {
                continue;
            }
            std::vector<Holder> senders;
            {
                Statement s(lease,
                            "SELECT device_code, COUNT(*), MAX(id) FROM reports WHERE kind = ? AND peer = ? "
                            "GROUP BY device_code");
                s.bind(kind).bind(peer.key);
                senders = holders(s);
            }
            shareOut(senders, peer.keep);
            for (const Holder& sender : senders) {
                if (sender.keep >= sender.count) {
                    continue;
                }
                // Ordered newest first, OFFSET keep gives the newest id that has to go, and every
                // id at or below it is deleted. Example: ids 3, 5, 8, 9 with keep 2 give 5, so 3
                // and 5 go; keep 0 gives 9 and deletes all four. When keep is at least the count,
                // the subquery returns NULL and nothing would be deleted, so those senders are
                // skipped above.
                Statement s(lease,
                            "DELETE FROM reports WHERE kind = ?1 AND peer = ?2 AND device_code = ?3 AND "
                            "id <= (SELECT id FROM reports WHERE kind = ?1 AND peer = ?2 AND "
                            "device_code = ?3 ORDER BY id DESC LIMIT 1 OFFSET ?4)");
                removed += s.bind(kind).bind(peer.key).bind(sender.key).bind(sender.keep).run();
            }
        }
    }
    return removed;
}

// --- upkeep ---

int CSqliteStore::prune(std::int64_t now, std::int64_t sendsFrom, std::int64_t reportsFrom)
{
    // Deletes expired and revoked sessions, expired tickets and SMS codes, send records before
    // sendsFrom and reports before reportsFrom, and returns the total count. Revoked sessions go
    // at once, whatever their expiry.
    Lease lease(*this);
    int removed = 0;
    // Each in a statement of its own: a short write lock at a time.
    const std::pair<const char*, std::int64_t> steps[] = {
        {"DELETE FROM sessions WHERE expires_at <= ? OR revoked = 1", now},
        {"DELETE FROM tickets WHERE expires_at <= ?", now},
        {"DELETE FROM sms_codes WHERE expires_at <= ?", now},
        {"DELETE FROM sms_sends WHERE sent_at < ?", sendsFrom},
        {"DELETE FROM reports WHERE at < ?", reportsFrom},
    };
    for (const auto& step : steps) {
        Statement s(lease, step.first);
        removed += s.bind(step.second).run();
    }
    return removed;
}

std::int64_t CSqliteStore::checkpoint(std::int64_t above)
{
    // Size of the WAL file at walPath(); a file that cannot be stat'ed, such as a missing one,
    // counts as 0.
    const auto walSize = [this] {
        struct stat info
        {
        };
        return ::stat(walPath().c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    };
    // At or below above bytes, nothing is done and the current size is returned.
    if (walSize() <= above) {
        return walSize();
    }
    Lease lease(*this);
    // Request threads would wait behind a checkpoint that waits for them.
    sqlite3_busy_timeout(lease.db(), 50);
    // TRUNCATE waits within the busy timeout for readers and writers, copies every frame back and
    // cuts the WAL file to zero bytes. If it fails, PASSIVE copies what it can without waiting,
    // and its result is not checked.
    if (sqlite3_wal_checkpoint_v2(lease.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
        SQLITE_OK) {
        // Readers hold the WAL: what can be copied without waiting still is,
        // and the next round truncates.
        sqlite3_wal_checkpoint_v2(lease.db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // The usual timeout is restored before the lease gives this connection back to the pool, so
    // later users don't inherit the 50 ms wait.
    sqlite3_busy_timeout(lease.db(), kBusyTimeoutMs);
    return walSize();
}

} // namespace asrv
