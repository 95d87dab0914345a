/*
 * Stateless helpers for the rest of the library: URL query parsing and escaping, time and random
 * values, graph-id and permission checks, resource-bundle lookup and localisation, JSON wrappers,
 * random hex and SHA-256. The only shared state is the application-settings memo. fetchAppSettings
 * stores into it after a successful request, and callTheFetchAppSettingsCallback and later fetches
 * read it, always under its mutex.
 */
#include "kinlink/src/KLUtility.h"

#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/security/Crypto.h"

#include <chrono>
#include <mutex>
#include <random>
#include <sys/random.h>

namespace kinlink {

fnd::Dictionary KLUtility::dictionaryByParsingURLQueryPart(std::string_view query) {
    fnd::Dictionary result;
    // Each pass cuts off one "&"-separated part. When no "&" remains, the whole rest becomes the
    // part and the query is emptied, which ends the loop.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty())
            continue;
        // The split is at the first "=" only, so "a=b=c" gives key "a" and value "b=c". A part
        // with no "=" keeps its whole text as the key.
        std::size_t eq = part.find('=');
        std::string key = stringByURLDecodingString(part.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string() : stringByURLDecodingString(part.substr(eq + 1));
        result.set(std::move(key), fnd::Value(std::move(value)));
    }
    return result;
}

std::string KLUtility::stringByURLDecodingString(std::string_view text) {
    // Plus signs become spaces before percent decoding, so an escaped "%2B" survives as a literal
    // plus: "a+%2B" becomes "a +".
    std::string plus(text);
    for (char& c : plus)
        if (c == '+')
            c = ' ';
    return fnd::makeValidUtf8(fnd::percentDecode(plus));
}

std::string KLUtility::stringByURLEncodingString(std::string_view text) {
    return fnd::percentEncode(text);
}

std::uint32_t KLUtility::currentTimeInMilliseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // Milliseconds are rebuilt from whole seconds plus the microsecond remainder divided by 1000.
    // The 32-bit cast then wraps about every 49.7 days.
    std::uint64_t ms =
        static_cast<std::uint64_t>(us / 1'000'000) * 1000 + static_cast<std::uint64_t>(us % 1'000'000) / 1000;
    return static_cast<std::uint32_t>(ms);
}

double KLUtility::randomTimeInterval(double min, double max) {
    // One generator per thread, seeded once from std::random_device.
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uint32_t r = static_cast<std::uint32_t>(generator());
    // r / 4294967295 lies in [0, 1], so both ends can occur: r = 0 gives min, and r = 4294967295
    // gives max.
    return min + (max - min) * static_cast<double>(r) / 4294967295.0;
}

std::optional<KLGraphItem> KLUtility::graphObjectInArray(const std::vector<KLGraphItem>& array,
                                                         const KLGraphItem& item) {
    // A linear search that returns the first match, compared by graph-object id.
    for (const KLGraphItem& element : array)
        if (KLGraphObject::isGraphObjectID(element, item))
            return element;
    return std::nullopt;
}

std::string KLUtility::stringKLIDFromObject(const KLGraphItem& object) {
    // A graph object reads "id" through objectForKey, and a plain dictionary reads it by
    // subscript. A non-string id, such as a number, falls through to the value's description.
    if (object.isObject()) {
        KLGraphItem id = object.object()->objectForKey("id");
        if (id.value().isString())
            return id.value().asString();
    } else if (object.value().isDictionary() && object.value()["id"].isString()) {
        return object.value()["id"].asString();
    }
    return object.jsonValue().description();
}

std::string KLUtility::stringAppBaseUrlFromAppId(std::string_view appID, std::string_view urlSchemeSuffix) {
    std::string url = "kl";
    url += appID;
    url += urlSchemeSuffix;
    url += "://authorize";
    return url;
}

std::optional<fnd::Date>
KLUtility::expirationDateFromExpirationTimeString(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    // Whole seconds, read in 64 bits and saturated: a far expiry stays far.
    std::int64_t seconds = fnd::Value(*text).asInteger();
    // Zero seconds gives no expiry date at all, not a date equal to now.
    if (seconds == 0)
        return std::nullopt;
    return fnd::now().addingTimeInterval(static_cast<double>(seconds));
}

std::optional<std::filesystem::path> KLUtility::resourceBundlePath(std::string_view name) {
    const std::string folder = std::string(name) + ".bundle";
    // Rejects names that could lead outside the main bundle's folder: empty, containing "/", ".",
    // or "..".
    if (name.empty() || folder.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    std::filesystem::path path = fnd::Bundle::main().path() / folder;
    std::error_code error;
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    if (!std::filesystem::is_directory(path, error))
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> KLUtility::resourceBundlePath() {
    return resourceBundlePath("KinlinkSDKResources");
}

std::string KLUtility::localizedStringForKey(std::string_view key, std::string_view englishDefault) {
    return localizedStringForKey(key, englishDefault, resourceBundlePath());
}

std::string KLUtility::localizedStringForKey(std::string_view key, std::string_view englishDefault,
                                             const std::optional<std::filesystem::path>& bundle) {
    if (!bundle)
        return std::string(englishDefault);
    return fnd::localizedStringInBundle(*bundle, key, englishDefault);
}

bool KLUtility::isPlainGraphID(std::string_view id) {
    // ASCII only, and at most 128 characters.
    if (id.empty() || id.size() > 128)
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool KLUtility::isPublishPermission(std::string_view permission) {
    // Matching is by prefix, so "publish_actions" and "manage_pages" both count as publish
    // permissions, while "email" does not.
    return permission.starts_with("publish") || permission.starts_with("manage") ||
           permission == "ads_management" || permission == "create_event" || permission == "rsvp_event";
}

bool KLUtility::areAllPermissionsReadPermissions(const std::vector<std::string>& permissions) {
    // An empty list counts as all read permissions.
    for (const std::string& p : permissions)
        if (isPublishPermission(p))
            return false;
    return true;
}

std::vector<std::string> KLUtility::addBasicInfoPermission(const std::vector<std::string>& permissions) {
    // Returns the list unchanged when "email" is already there, so it is never added twice.
    for (const std::string& p : permissions)
        if (p == "email")
            return permissions;
    std::vector<std::string> withEmail = permissions;
    withEmail.push_back("email");
    return withEmail;
}

std::optional<std::string> KLUtility::attributionID() {
    return std::nullopt;
}
std::optional<std::string> KLUtility::advertiserID() {
    return std::nullopt;
}
AdvertisingTrackingStatus KLUtility::advertisingTrackingStatus() {
    return AdvertisingTrackingUnspecified;
}

namespace {

// A single process-wide memo. The mutex guards settings against fetch replies and readers on
// different threads.
struct AppSettingsMemo {
    std::mutex mutex;
    std::optional<KLFetchedAppSettings> settings;
};

AppSettingsMemo& appSettingsMemo() {
    static AppSettingsMemo memo;
    return memo;
}

// Returns a copy, so the lock is released before any callback runs.
std::optional<KLFetchedAppSettings> keptAppSettings() {
    std::lock_guard lock(appSettingsMemo().mutex);
    return appSettingsMemo().settings;
}

} // namespace

void KLUtility::callTheFetchAppSettingsCallback(const FetchAppSettingsCallback& callback) {
    // Nothing is called when there are no kept settings or when the callback is empty.
    if (std::optional<KLFetchedAppSettings> kept = keptAppSettings(); kept && callback)
        callback(kept, std::nullopt);
}

void KLUtility::fetchAppSettings(const std::string& appID, FetchAppSettingsCallback callback) {
    // Kept settings answer at once, without any request.
    if (keptAppSettings()) {
        callTheFetchAppSettingsCallback(callback);
        return;
    }
    // The request goes out without a session. Calls made before the first reply each start their
    // own request, and the last reply to arrive is the one kept.
    KLRequest::create(nullptr, appID + "?fields=supports_attribution,supports_implicit_sdk_logging")
        ->startWithCompletionHandler(
            [callback = std::move(callback)](KLRequestConnection&, const KLGraphItem& result,
                                             const std::optional<fnd::Error>& error) {
                if (error) {
                    // A failure reaches the callback without settings and leaves the memo empty.
                    callback(std::nullopt, error);
                    return;
                }
                KLFetchedAppSettings fetched;
                const fnd::Value answer = result.jsonValue();
                fetched.supportsAttribution = answer["supports_attribution"].asBool();
                fetched.supportsImplicitSdkLogging = answer["supports_implicit_sdk_logging"].asBool();
                {
                    std::lock_guard lock(appSettingsMemo().mutex);
                    appSettingsMemo().settings = fetched;
                }
                // Answers from the memo that was just stored.
                callTheFetchAppSettingsCallback(callback);
            });
}

void KLUtility::resetFetchedAppSettings() {
    std::lock_guard lock(appSettingsMemo().mutex);
    appSettingsMemo().settings.reset();
}

std::string KLUtility::randomHexString(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, or nothing at all, so the loop continues
    // until every byte is filled. A count of 0 gives an empty string.
    while (got < count) {
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string value;
    value.reserve(count * 2);
    for (unsigned char b : bytes) {
        // The high nibble comes first, so byte 0xa7 becomes "a7".
        value += hex[b >> 4];
        value += hex[b & 15];
    }
    return value;
}

std::string KLUtility::sha256Hex(std::string_view bytes) {
    return sec::hexDigest(sec::DigestKind::SHA256, bytes);
}

bool KLUtility::isRetinaDisplay() {
    // An exact comparison, so a scale of 3 returns false.
    return dev::Screen::main().scale() == 2.0;
}

std::optional<std::string> KLUtility::simpleJSONEncode(const fnd::Value& value) {
    KLJSON json;
    // Fragment mode allows a top-level value that is not an array or object.
    fnd::Result<std::string> text = json.stringWithFragment(value);
    if (!text) {
        fnd::log(fnd::LogLevel::Warning, "KLConditionalLog: Shouldn't get a JSON encoding error: " +
                                             text.error().localizedDescription());
        return std::nullopt;
    }
    return std::move(*text);
}

std::optional<fnd::Value> KLUtility::simpleJSONDecode(const std::optional<std::string>& text) {
    // Missing text gives nullopt without decoding or logging.
    if (!text)
        return std::nullopt;
    KLJSON json;
    fnd::Result<fnd::Value> value = json.fragmentWithString(*text);
    if (!value) {
        fnd::log(fnd::LogLevel::Warning, "KLConditionalLog: Shouldn't get a JSON decoding error: " +
                                             value.error().localizedDescription());
        return std::nullopt;
    }
    return std::move(*value);
}

} // namespace kinlink
