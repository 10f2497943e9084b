// account_server: the account web API server (README, "Account server").

#include "CAccountServer.h"
#include "CSeed.h"
#include "CSqliteStore.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    using namespace asrv;

    CServerOptions options;
    std::string error;
    bool help = false;
    if (!options.parse(std::vector<std::string>(argv + 1, argv + argc), error, help)) {
        std::cerr << error << (error.empty() || error.back() == '\n' ? "" : "\n");
        return help ? 0 : 2;
    }

    // The database holds phone numbers and session digests: files the server
    // makes are its user's alone.
    ::umask(077);

    // SIGTERM and SIGINT are taken by one waiting thread; every other thread
    // inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        CRequestLog log(options.logFile, std::int64_t{options.logMaxMiB} * 1024 * 1024);
        CSqliteStore store(options.db);
        CClock clock;
        CServerContext context;
        context.options = options;
        context.store = &store;
        context.clock = &clock;
        context.log = &log;
        CAccountServer server(context);
        if (!server.bind(error)) {
            std::cerr << "account_server: " << error << "\n";
            return 1;
        }
        if (!options.seed.empty()) {
            Catalogue catalogue;
            if (!seed::load(options.seed, server.baseUrl(), catalogue, error)) {
                std::cerr << "account_server: " << error << "\n";
                return 1;
            }
            store.replaceCatalogue(catalogue);
        }
        std::thread waiter([&server, &log, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            log.note(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            server.stop();
        });
        log.note("listening " + server.baseUrl() + (options.dev ? " (development mode)" : ""));
        std::cout << "listening " << server.baseUrl() << std::endl;
        const bool served = server.run();
        if (!served) {
            // The waiter still waits: wake it so the thread can be joined.
            pthread_kill(waiter.native_handle(), SIGTERM);
        }
        waiter.join();
        log.note("stopped");
        return served ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "account_server: " << e.what() << "\n";
        return 1;
    }
}
