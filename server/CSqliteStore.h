#pragma once

// The embedded store: one SQLite file in WAL mode (readers never wait for
// the writer, and a crash loses no committed data), its schema brought up to
// date by numbered migrations recorded in PRAGMA user_version. Every value
// reaches SQL as a bound parameter.

#include "CAccountStore.h"

#include <memory>
#include <mutex>
#include <vector>

namespace asrv {

class CSqliteStore : public CAccountStore
{
public:
    // Opens (creating when missing) the database at path and migrates it;
    // throws CStoreError with the reason when it cannot.
    explicit CSqliteStore(const std::string& path);
    ~CSqliteStore() override;

    CSqliteStore(const CSqliteStore&) = delete;
    CSqliteStore& operator=(const CSqliteStore&) = delete;

    // The schema version this build migrates to.
    static int schemaVersion();
    int userVersion();

    Account accountForIdentity(const Identity& identity, const Account& fresh, std::int64_t now) override;
    std::optional<Account> account(std::int64_t id) override;
    bool addIdentity(const Identity& identity, std::int64_t accountId, std::int64_t now) override;
    void updateAccount(const Account& account) override;
    void setPasswordHash(std::int64_t accountId, const std::string& hash) override;

    bool touchDevice(const std::string& deviceCode, const std::string& softId, const std::string& peer,
                     std::int64_t now, int newPerPeer, std::int64_t window) override;

    void addSession(const Session& session, int kept) override;
    std::optional<Session> liveSession(const std::string& tokenHash, std::int64_t now,
                                       Account* account = nullptr) override;
    void revokeSession(const std::string& tokenHash) override;

    bool addTicket(const Ticket& ticket) override;
    std::optional<Ticket> ticket(std::int64_t id) override;
    std::optional<Ticket> ticketByPageUuid(const std::string& uuid) override;
    bool moveTicket(std::int64_t id, TicketState from, TicketState to, std::int64_t accountId,
                    const std::string& authCodeHash, const std::string& authUser) override;
    void setTicketPageUuid(std::int64_t id, const std::string& uuid) override;

    std::optional<SmsCode> smsCode(const std::string& phone) override;
    void putSmsCode(const SmsCode& code) override;
    std::int64_t reserveSmsSend(const std::string& phone, const std::string& deviceId, std::int64_t now,
                                std::int64_t resendAfter, int perDevice, std::int64_t window) override;
    void releaseSmsSend(std::int64_t id) override;
    std::int64_t lastSmsSend(const std::string& phone) override;
    bool addSmsAttempt(const std::string& phone, std::int64_t sentAt, int maxAttempts,
                       std::int64_t now) override;
    bool useSmsCode(const std::string& phone, std::int64_t sentAt, int maxAttempts) override;

    void replaceCatalogue(const Catalogue& catalogue) override;
    std::optional<Product> product(const std::string& id) override;
    std::optional<UpdateConfig> updateConfig(const std::string& softId) override;
    std::vector<Recommendation> recommendations(const std::string& forSoftId) override;
    std::optional<LinkTarget> link(const std::string& act, const std::string& name) override;
    std::optional<AdClick> adClick(const std::string& deviceCode) override;

    void addReport(const Report& report) override;
    int reportCount(const std::string& kind) override;
    int trimReports(std::int64_t kept) override;

    int prune(std::int64_t now, std::int64_t sendsFrom, std::int64_t reportsFrom) override;
    // A truncating checkpoint of the WAL, which waits only briefly for
    // readers and writers: the next round tries again.
    std::int64_t checkpoint(std::int64_t above) override;
    std::string walPath() const { return m_path + "-wal"; }

private:
    struct Connection;
    class Lease;
    class Statement;

    std::unique_ptr<Connection> open();
    std::unique_ptr<Connection> acquire();
    void release(std::unique_ptr<Connection> conn);
    void migrate();

    std::string m_path;
    // Idle connections; a request thread borrows one per operation, so the
    // pool grows to the number of threads that use the store at once.
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_free;
};

} // namespace asrv
