/*
 * Reads a bundle's Info dictionary into a SettingsBundleInfo. Each field is the string stored
 * under its key, or an empty string when the key is missing or holds something other than a
 * string. The other applications come from an array of dictionaries. main() builds its value from
 * the main bundle on the first call and returns that same object on every later call.
 */
#include "screens/settings/SettingsBundleInfo.h"

#include "platform/foundation/Bundle.h"

namespace morvaines {

namespace {

// A missing key and a non-string value both give "", so callers can't tell either of them from a
// stored empty string.
std::string bundleInfoText(const fnd::Dictionary& info, std::string_view key) {
    const fnd::Value* value = info.find(key);
    return value && value->isString() ? value->asString() : std::string();
}

} // namespace

SettingsBundleInfo SettingsBundleInfo::fromBundle(const fnd::Bundle& bundle) {
    const fnd::Dictionary& info = bundle.infoDictionary();
    SettingsBundleInfo read;
    read.version = bundleInfoText(info, "CFBundleShortVersionString");
    read.build = bundleInfoText(info, "CFBundleVersion");
    // Only the exact string "Beta" sets beta. A missing key, "beta" or any other value leaves it
    // false.
    read.beta = bundleInfoText(info, "MorvainesBuildType") == "Beta";
    read.betaVersion = bundleInfoText(info, "MorvainesBetaVersion");
    read.supportEmail = bundleInfoText(info, "MorvainesSupportEmail");
    read.suggestionsEmail = bundleInfoText(info, "MorvainesSuggestionsEmail");
    read.supportURL = bundleInfoText(info, "MorvainesSupportURL");
    read.appStoreID = bundleInfoText(info, "MorvainesAppStoreID");
    // Array elements that aren't dictionaries are skipped. A key missing inside an entry becomes
    // "", so {"Name": "X"} still adds an OtherApp with only its name set.
    if (const fnd::Value* apps = info.find("MorvainesOtherApps"); apps && apps->isArray()) {
        for (const fnd::Value& app : apps->asArray()) {
            if (!app.isDictionary())
                continue;
            const fnd::Dictionary& entry = app.asDictionary();
            // The braces fill OtherApp in declaration order, so "Description" lands in
            // englishDescription.
            read.otherApps.push_back({bundleInfoText(entry, "Name"), bundleInfoText(entry, "DescriptionKey"),
                                      bundleInfoText(entry, "Description"), bundleInfoText(entry, "Icon"),
                                      bundleInfoText(entry, "StoreID")});
        }
    }
    return read;
}

const SettingsBundleInfo& SettingsBundleInfo::main() {
    // This is a function-local static, built once on the first call, so the bundle is read only
    // that one time.
    static const SettingsBundleInfo info = fromBundle(fnd::Bundle::main());
    return info;
}

} // namespace morvaines
