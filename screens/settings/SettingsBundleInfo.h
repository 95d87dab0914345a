#pragma once

// What the Support and About pages read from the bundle's Info.plist: the
// version and build, whether this is a beta build, and the maker's places:
// the support and suggestions mail addresses, the support web page, the
// application's store identifier and the maker's other applications.

#include <string>
#include <vector>

namespace fnd {
class Bundle;
}

namespace morvaines {

struct SettingsBundleInfo {
    // One of the maker's other applications.
    struct OtherApp {
        std::string name;
        // The key of its one-line description in the main table.
        std::string descriptionKey;
        std::string englishDescription;
        // Its icon among the settings' pictures.
        std::string icon;
        std::string storeID;
    };

    std::string version;     // CFBundleShortVersionString
    std::string build;       // CFBundleVersion
    bool beta = false;       // MorvainesBuildType is "Beta"
    std::string betaVersion; // MorvainesBetaVersion
    std::string supportEmail;
    std::string suggestionsEmail;
    std::string supportURL;
    std::string appStoreID;
    std::vector<OtherApp> otherApps;

    static SettingsBundleInfo fromBundle(const fnd::Bundle& bundle);
    // The main bundle's.
    static const SettingsBundleInfo& main();
};

} // namespace morvaines
