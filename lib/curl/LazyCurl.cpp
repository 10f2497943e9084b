// libcurl, loaded when the first transfer needs it rather than with the
// program. libcurl pulls some thirty libraries (TLS, Kerberos, LDAP, SSH,
// HTTP/2, IDN) into a process; linked directly, the dynamic loader maps and
// relocates all of them before the first window can show, although the
// first request goes out only after it. These definitions stand in for the
// libcurl functions our code calls: each resolves the real one from
// "libcurl.so.4" on first use and hands the call on. They are hidden, so
// every binary that links this module keeps its own table, and the library
// itself is loaded once per process.
//
// curl_global_init before the load only counts: the load replays the
// counted calls, so that the global state is set up once a transfer is
// near, not at start, and a cleanup still balances its init.

#include "DynamicLibrary.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

struct CurlApi
{
    bool ok = false;
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_global_cleanup) globalCleanup = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_pause) easyPause = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_easy_header) easyHeader = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_mime_init) mimeInit = nullptr;
    decltype(&curl_mime_free) mimeFree = nullptr;
    decltype(&curl_mime_addpart) mimeAddpart = nullptr;
    decltype(&curl_mime_name) mimeName = nullptr;
    decltype(&curl_mime_data) mimeData = nullptr;
    decltype(&curl_mime_filedata) mimeFiledata = nullptr;
    decltype(&curl_mime_filename) mimeFilename = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
};

struct LoadState
{
    std::mutex mutex;
    bool tried = false;
    int pendingInits = 0;
    long pendingFlags = CURL_GLOBAL_ALL;
    CurlApi api;
    std::atomic<bool> settled{false};
};

// Never destroyed: libraries that are unloaded late, and singletons that end
// at exit, still call curl_global_cleanup after static destruction began.
LoadState& state()
{
    static LoadState* s = new LoadState;
    return *s;
}

template <typename Fn>
bool resolve(void* library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(plat::resolveFunction(library, name));
    return fn != nullptr;
}

// Without the library, or with one that lacks a function, nothing is
// resolved: every call then fails as libcurl does when it cannot start.
CurlApi loadApi()
{
    CurlApi api;
    void* library = plat::loadSystemLibrary("curl", 4);
    if (!library) {
        return api;
    }
    const bool all = resolve(library, "curl_global_init", api.globalInit) &&
                     resolve(library, "curl_global_cleanup", api.globalCleanup) &&
                     resolve(library, "curl_easy_init", api.easyInit) &&
                     resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
                     resolve(library, "curl_easy_setopt", api.easySetopt) &&
                     resolve(library, "curl_easy_getinfo", api.easyGetinfo) &&
                     resolve(library, "curl_easy_perform", api.easyPerform) &&
                     resolve(library, "curl_easy_reset", api.easyReset) &&
                     resolve(library, "curl_easy_pause", api.easyPause) &&
                     resolve(library, "curl_easy_strerror", api.easyStrerror) &&
                     resolve(library, "curl_easy_header", api.easyHeader) &&
                     resolve(library, "curl_slist_append", api.slistAppend) &&
                     resolve(library, "curl_slist_free_all", api.slistFreeAll) &&
                     resolve(library, "curl_mime_init", api.mimeInit) &&
                     resolve(library, "curl_mime_free", api.mimeFree) &&
                     resolve(library, "curl_mime_addpart", api.mimeAddpart) &&
                     resolve(library, "curl_mime_name", api.mimeName) &&
                     resolve(library, "curl_mime_data", api.mimeData) &&
                     resolve(library, "curl_mime_filedata", api.mimeFiledata) &&
                     resolve(library, "curl_mime_filename", api.mimeFilename) &&
                     resolve(library, "curl_multi_init", api.multiInit) &&
                     resolve(library, "curl_multi_cleanup", api.multiCleanup) &&
                     resolve(library, "curl_multi_add_handle", api.multiAddHandle) &&
                     resolve(library, "curl_multi_remove_handle", api.multiRemoveHandle) &&
                     resolve(library, "curl_multi_perform", api.multiPerform) &&
                     resolve(library, "curl_multi_poll", api.multiPoll) &&
                     resolve(library, "curl_multi_wakeup", api.multiWakeup) &&
                     resolve(library, "curl_multi_info_read", api.multiInfoRead);
    if (!all) {
        // The library stays loaded: a library is never unloaded while the
        // process may still hold pointers into it.
        return CurlApi();
    }
    api.ok = true;
    return api;
}

const CurlApi& api()
{
    LoadState& s = state();
    if (s.settled.load(std::memory_order_acquire)) {
        return s.api;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried) {
        s.tried = true;
        s.api = loadApi();
        if (s.api.ok) {
            for (int i = 0; i < s.pendingInits; ++i) {
                s.api.globalInit(s.pendingFlags);
            }
        }
        s.settled.store(true, std::memory_order_release);
    }
    return s.api;
}

using AnyFunction = void (*)();

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    LoadState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.tried) {
            if (s.pendingInits++ == 0) {
                s.pendingFlags = flags;
            }
            return CURLE_OK;
        }
    }
    return s.api.ok ? s.api.globalInit(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void)
{
    LoadState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.tried) {
            if (s.pendingInits > 0) {
                --s.pendingInits;
            }
            return;
        }
    }
    if (s.api.ok) {
        s.api.globalCleanup();
    }
}

CURL* curl_easy_init(void)
{
    return api().ok ? api().easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    if (api().ok) {
        api().easyCleanup(curl);
    }
}

// The one argument after the option has the type that the option's number
// range names; it is read as that type and handed on as such.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    if (!api().ok) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = api().easySetopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = api().easySetopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = api().easySetopt(curl, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = api().easySetopt(curl, option, va_arg(args, curl_off_t));
    } else {
        result = api().easySetopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    if (!api().ok) {
        return CURLE_FAILED_INIT;
    }
    va_list args;
    va_start(args, info);
    const CURLcode result = api().easyGetinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl)
{
    return api().ok ? api().easyPerform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_reset(CURL* curl)
{
    if (api().ok) {
        api().easyReset(curl);
    }
}

CURLcode curl_easy_pause(CURL* handle, int bitmask)
{
    return api().ok ? api().easyPause(handle, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    return api().ok ? api().easyStrerror(code) : "libcurl could not be loaded";
}

CURLHcode curl_easy_header(CURL* easy, const char* name, size_t index, unsigned int origin, int request,
                           struct curl_header** hout)
{
    return api().ok ? api().easyHeader(easy, name, index, origin, request, hout) : CURLHE_NOT_BUILT_IN;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    return api().ok ? api().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list)
{
    if (api().ok) {
        api().slistFreeAll(list);
    }
}

curl_mime* curl_mime_init(CURL* easy)
{
    return api().ok ? api().mimeInit(easy) : nullptr;
}

void curl_mime_free(curl_mime* mime)
{
    if (api().ok) {
        api().mimeFree(mime);
    }
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    return api().ok ? api().mimeAddpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name)
{
    return api().ok ? api().mimeName(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t datasize)
{
    return api().ok ? api().mimeData(part, data, datasize) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename)
{
    return api().ok ? api().mimeFiledata(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename)
{
    return api().ok ? api().mimeFilename(part, filename) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init(void)
{
    return api().ok ? api().multiInit() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    return api().ok ? api().multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy)
{
    return api().ok ? api().multiAddHandle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy)
{
    return api().ok ? api().multiRemoveHandle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    return api().ok ? api().multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs,
                          int* ret)
{
    return api().ok ? api().multiPoll(multi, extra, count, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    return api().ok ? api().multiWakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    return api().ok ? api().multiInfoRead(multi, queued) : nullptr;
}

} // extern "C"
