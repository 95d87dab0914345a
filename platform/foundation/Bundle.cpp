/*
 * Finds the main bundle's folder, reads its Info.plist once at construction, and resolves resource
 * paths that must stay inside the folder. The main bundle comes from the environment variable,
 * else the build tree's staged bundle, else the folder beside the executable; Info lookups read
 * the stored dictionary.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cstdlib>

namespace fnd {

namespace {

// A relative path of plain components: nothing absolute, no "..".
bool isContained(const std::filesystem::path& p) {
    // A root name or root directory alone, without being absolute, also counts as leaving the
    // bundle.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    return true;
}

// The main bundle's folder (see Bundle.h).
std::filesystem::path mainBundlePath() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("MORVAINES_BUNDLE"); env && *env)
        return env;
    std::error_code ec;
    // The running executable's path, read through Linux's /proc; if that fails, the build's
    // default bundle is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return MORVAINES_DEFAULT_BUNDLE;
    const fs::path inTree = self.lexically_relative(fs::weakly_canonical(MORVAINES_BUILD_TREE, ec));
    // A path relative to the build tree that does not begin with ".." means the executable lies
    // inside the tree.
    if (!ec && !inTree.empty() && *inTree.begin() != "..")
        return MORVAINES_DEFAULT_BUNDLE;
    return self.parent_path() / MORVAINES_INSTALLED_BUNDLE;
}

} // namespace

Bundle& Bundle::main() {
    static Bundle bundle(mainBundlePath());
    return bundle;
}

Bundle::Bundle(std::filesystem::path path) : path_(std::move(path)) {
    const std::filesystem::path infoPath = path_ / "Info.plist";
    // A missing Info.plist leaves the dictionary empty without logging; an unreadable one is
    // logged.
    if (!FileManager::exists(infoPath))
        return;
    Result<Value> info = PropertyList::readFile(infoPath);
    if (info && info->isDictionary())
        info_ = info->asDictionary();
    else
        log(LogLevel::Error,
            "The bundle's Info.plist could not be read: " +
                (info ? std::string("not a dictionary") : info.error().localizedDescription()));
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subfolder) const {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    // An empty name and type find nothing, rather than naming the subfolder itself.
    if (file.empty())
        return std::nullopt;
    const std::filesystem::path relative = std::filesystem::path(subfolder) / file;
    if (!isContained(relative))
        return std::nullopt;
    std::filesystem::path full = path_ / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec))
        return std::nullopt;
    return full;
}

std::string Bundle::bundleIdentifier() const {
    return info_.get("CFBundleIdentifier").asString();
}
std::string Bundle::shortVersion() const {
    return info_.get("CFBundleShortVersionString").asString();
}
std::string Bundle::version() const {
    return info_.get("CFBundleVersion").asString();
}

} // namespace fnd
