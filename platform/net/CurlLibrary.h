#pragma once

// Internal to platform/net: libcurl, loaded the first time a request goes
// out or a cookie date is read. A run that sends nothing (the listing with no
// analytics address) does not map libcurl and the thirty-odd libraries it
// brings (TLS, Kerberos, LDAP ...), which cost more to load than the rest of
// the program's libraries together. libcurl's headers stay in the sources.

#include <curl/curl.h>

namespace net::detail {

// The libcurl functions this layer calls.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_getdate) getdate = nullptr;
};

// The library, loaded and set up (curl_global_init) on the first call, from
// any thread. A program without libcurl ends here with a message saying so,
// as the dynamic loader would have ended it at its start.
const CurlLibrary& curl();

} // namespace net::detail
