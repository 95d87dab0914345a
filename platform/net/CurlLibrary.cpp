/*
 * Loads libcurl at run time on first use, binds every function the network layer calls into a
 * CurlLibrary table, runs curl's global set-up once, and hands out that table from curl(). A
 * failure to open the library or to find any symbol ends the process with a message.
 */
#include "platform/net/CurlLibrary.h"

#include "platform/system/DynamicLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace net::detail {

namespace {

// libcurl's soname (ABI 4, the one the headers describe).
constexpr const char* kCurlLibraryName = "libcurl.so.4";

// dlerror() reports the most recent loader failure and can return null, which is why there is a
// fallback text.
[[noreturn]] void cannotLoad(const char* what) {
    const char* reason = ::dlerror();
    std::fprintf(stderr, "morvaines: %s could not be loaded from %s: %s\n", what, kCurlLibraryName,
                 reason ? reason : "unknown error");
    std::fflush(stderr);
    std::abort();
}

template <typename F> void bind(void* library, F& function, const char* name) {
    if (!sys::DynamicLibrary::bind(library, function, name))
        cannotLoad(name);
}

CurlLibrary load() {
    // Through DynamicLibrary, so that a crash report lists it among the images.
    void* library = sys::DynamicLibrary::open(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        cannotLoad("libcurl");
    // Never closed: handles and global state live until the process ends.
    CurlLibrary c;
    bind(library, c.global_init, "curl_global_init");
    bind(library, c.easy_init, "curl_easy_init");
    bind(library, c.easy_setopt, "curl_easy_setopt");
    bind(library, c.easy_getinfo, "curl_easy_getinfo");
    bind(library, c.easy_cleanup, "curl_easy_cleanup");
    bind(library, c.slist_append, "curl_slist_append");
    bind(library, c.slist_free_all, "curl_slist_free_all");
    bind(library, c.multi_init, "curl_multi_init");
    bind(library, c.multi_cleanup, "curl_multi_cleanup");
    bind(library, c.multi_add_handle, "curl_multi_add_handle");
    bind(library, c.multi_remove_handle, "curl_multi_remove_handle");
    bind(library, c.multi_perform, "curl_multi_perform");
    bind(library, c.multi_info_read, "curl_multi_info_read");
    bind(library, c.multi_poll, "curl_multi_poll");
    bind(library, c.multi_wakeup, "curl_multi_wakeup");
    bind(library, c.getdate, "curl_getdate");
    c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
}

} // namespace

const CurlLibrary& curl() {
    // A function-local static is initialised once even when threads race, so load() and
    // curl_global_init run exactly once.
    static const CurlLibrary library = load();
    return library;
}

} // namespace net::detail
