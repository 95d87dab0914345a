#pragma once

#include "platform/foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// The application's resource bundle: a folder of resources with an
// Info.plist. The main bundle is the folder named by the environment variable
// MORVAINES_BUNDLE; else, for a program in the build tree, the one the build
// staged; else the folder "bundle" beside the program's executable, where
// the installation puts it.
class Bundle {
public:
    static Bundle& main();

    explicit Bundle(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    // <bundle>/<subfolder>/<name>.<type> when that file exists. Names and
    // folders that would lead outside the bundle ("..", absolute) find nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                         std::string_view subfolder = {}) const;

    // Info.plist's dictionary (empty when it is missing or unreadable).
    const Dictionary& infoDictionary() const { return info_; }
    Value objectForInfoDictionaryKey(std::string_view key) const { return info_.get(key); }
    // CFBundleIdentifier, CFBundleShortVersionString, CFBundleVersion ("" when absent).
    std::string bundleIdentifier() const;
    std::string shortVersion() const;
    std::string version() const;

private:
    std::filesystem::path path_;
    Dictionary info_;
};

} // namespace fnd
