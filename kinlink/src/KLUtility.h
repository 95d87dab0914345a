#pragma once

#include "kinlink/src/KLGraphItem.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class TableView;
class View;
} // namespace ui

namespace kinlink {

// Whether the advertising identifier may be used.
enum AdvertisingTrackingStatus : int {
    AdvertisingTrackingAllowed = 0,
    AdvertisingTrackingDisallowed = 1,
    AdvertisingTrackingUnspecified = 2,
};

// What the service says about the application.
struct KLFetchedAppSettings {
    bool supportsAttribution = false;
    bool supportsImplicitSdkLogging = false;
};
// Settings or an error, exactly one of them.
using FetchAppSettingsCallback = std::function<void(const std::optional<KLFetchedAppSettings>& settings,
                                                    const std::optional<fnd::Error>& error)>;

// The library's stateless helpers.
class KLUtility {
public:
    // "a=1&&b" -> {a: "1", b: ""}: parts split at "&" (empty ones skipped),
    // each at its first "=", keys and values URL-decoded; a repeated key
    // keeps its last value.
    static fnd::Dictionary dictionaryByParsingURLQueryPart(std::string_view query);
    // "+" as a space, then percent escapes as UTF-8 (a malformed escape
    // stays as it is; malformed UTF-8 reads as U+FFFD).
    static std::string stringByURLDecodingString(std::string_view text);
    // Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex) of its UTF-8.
    static std::string stringByURLEncodingString(std::string_view text);

    // Wall-clock milliseconds as an unsigned 32-bit number (it wraps).
    static std::uint32_t currentTimeInMilliseconds();
    // A uniform random interval between min and max.
    static double randomTimeInterval(double min, double max);

    // The first element with the same graph-object id as `item`.
    static std::optional<KLGraphItem> graphObjectInArray(const std::vector<KLGraphItem>& array,
                                                         const KLGraphItem& item);
    // The "id" of a dictionary when it is a string, else the value's description.
    static std::string stringKLIDFromObject(const KLGraphItem& object);
    // Whether a Graph id may be put into a URL path as it is: 1 to 128
    // letters, digits and underscores.
    static bool isPlainGraphID(std::string_view id);
    // "kl<appID><suffix>://authorize".
    static std::string stringAppBaseUrlFromAppId(std::string_view appID, std::string_view urlSchemeSuffix);
    // Now plus the whole seconds of the text; nullopt for none or for 0.
    static std::optional<fnd::Date>
    expirationDateFromExpirationTimeString(const std::optional<std::string>& text);

    // The library's resource bundle, "KinlinkSDKResources.bundle" inside the
    // main bundle; nothing when it is missing.
    static std::optional<std::filesystem::path> resourceBundlePath();
    // The folder "<name>.bundle" inside the main bundle, when there is one.
    static std::optional<std::filesystem::path> resourceBundlePath(std::string_view name);
    // The library's localised text for `key` from its resource bundle
    // "KinlinkSDKResources.bundle", else the English default.
    static std::string localizedStringForKey(std::string_view key, std::string_view englishDefault);
    // The text for `key` in the bundle's default table ("Localizable") in
    // the user's language, else the English default; without a bundle, the
    // default.
    static std::string localizedStringForKey(std::string_view key, std::string_view englishDefault,
                                             const std::optional<std::filesystem::path>& bundle);

    // Names beginning "publish" or "manage", and "ads_management",
    // "create_event" and "rsvp_event".
    static bool isPublishPermission(std::string_view permission);
    static bool areAllPermissionsReadPermissions(const std::vector<std::string>& permissions);
    // The list with "email" appended when it lacks it.
    static std::vector<std::string> addBasicInfoPermission(const std::vector<std::string>& permissions);

    // There is no attribution pasteboard and no advertising identifier on
    // this platform: nullopt, nullopt and "unspecified".
    static std::optional<std::string> attributionID();
    static std::optional<std::string> advertiserID();
    static AdvertisingTrackingStatus advertisingTrackingStatus();

    // The application's settings at the service, fetched once per process:
    // later calls get the kept settings at once. A failed fetch is not kept,
    // so the next call asks again.
    static void fetchAppSettings(const std::string& appID, FetchAppSettingsCallback callback);
    // Calls `callback` with the settings an earlier fetch kept; without
    // kept settings (none fetched yet, or the fetches failed) nothing.
    static void callTheFetchAppSettingsCallback(const FetchAppSettingsCallback& callback);
    // Forgets the kept settings (tests).
    static void resetFetchedAppSettings();

    // `bytes` random bytes from the system's source, as lower-case hexadecimal digits.
    static std::string randomHexString(std::size_t bytes);

    // The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);

    // Whether the main screen is a double-density one (scale 2).
    static bool isRetinaDisplay();

    // Centres `view` over the rows of `table`: x in the middle of the
    // table's bounds, y in the middle of the row halfway down the rows that
    // fit whole in the bounds' height (row height / 2 + row height * (whole
    // rows / 2), whole rows halved by integer division), converted from the
    // table to the view's superview. A view without a superview goes to
    // (0, 0). (With the library's screens: it is part of kinlink_ui.)
    static void centerView(ui::View& view, const ui::TableView& table);

    // JSON through a fresh codec, any value at the top level; a failure is
    // logged ("KLConditionalLog: ...") and gives nullopt.
    static std::optional<std::string> simpleJSONEncode(const fnd::Value& value);
    static std::optional<fnd::Value> simpleJSONDecode(const std::optional<std::string>& text);
};

} // namespace kinlink
