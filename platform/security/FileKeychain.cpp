#include "platform/security/FileKeychain.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

#include <cerrno>

namespace sec {

namespace {

// Attribute names of an item in the file.
constexpr const char* kServiceKey = "svce";
constexpr const char* kAccountKey = "acct";
constexpr const char* kLabelKey = "labl";
constexpr const char* kDataKey = "v_Data";

fnd::Error fileError(KeychainStatus status, const std::string& what, const fnd::Error& cause) {
    fnd::Error error = Keychain::errorFor(status, what + ": " + cause.localizedDescription());
    error.userInfo.set(fnd::kUnderlyingErrorKey, fnd::Value(cause.localizedDescription()));
    return error;
}

} // namespace

FileKeychain::FileKeychain() = default;

FileKeychain::FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileKeychain::file() const {
    auto resolved = resolvedFile();
    return resolved ? *resolved : std::filesystem::path();
}

fnd::Result<std::filesystem::path> FileKeychain::resolvedFile() const {
    if (!file_.empty())
        return file_;
    if (!fnd::AppHome::isSet())
        return errorFor(kKeychainNotAvailable,
                        "No keychain is available: the application has no home folder.");
    return fnd::AppHome::library() / "Keychains" / "keychain.plist";
}

fnd::Result<std::vector<GenericPassword>> FileKeychain::load(const std::filesystem::path& file) const {
    std::vector<GenericPassword> items;
    if (!fnd::FileManager::exists(file))
        return items;
    fnd::Result<fnd::Data> bytes = fnd::FileManager::readFile(file);
    if (!bytes)
        return fileError(kKeychainIO, "The keychain file can't be read", bytes.error());
    fnd::Result<fnd::Value> root = fnd::PropertyList::read(*bytes);
    if (!root || !root->isArray())
        return errorFor(kKeychainDecode, "The keychain file is damaged: " + file.string());
    for (const fnd::Value& entry : root->asArray()) {
        const fnd::Value& service = entry[kServiceKey];
        const fnd::Value& account = entry[kAccountKey];
        const fnd::Value& data = entry[kDataKey];
        if (!service.isString() || !account.isString() || !data.isData())
            return errorFor(kKeychainDecode, "The keychain file is damaged: " + file.string());
        items.push_back(GenericPassword{service.asString(), account.asString(), entry[kLabelKey].asString(),
                                        data.asData()});
    }
    return items;
}

fnd::Status FileKeychain::save(const std::filesystem::path& file,
                               const std::vector<GenericPassword>& items) const {
    fnd::Array entries;
    entries.reserve(items.size());
    for (const GenericPassword& item : items)
        entries.emplace_back(fnd::Dictionary{{kServiceKey, item.service},
                                             {kAccountKey, item.account},
                                             {kLabelKey, item.label},
                                             {kDataKey, item.data}});
    if (fnd::Status made = fnd::FileManager::createDirectory(file.parent_path()); !made)
        return fileError(kKeychainIO, "The keychain folder can't be made", made.error());
    fnd::Result<fnd::Data> bytes =
        fnd::PropertyList::write(fnd::Value(std::move(entries)), fnd::PropertyListFormat::Binary);
    if (!bytes)
        return fileError(kKeychainIO, "The keychain can't be encoded", bytes.error());
    if (fnd::Status written = fnd::FileManager::atomicWrite(file, *bytes); !written)
        return fileError(kKeychainIO, "The keychain file can't be written", written.error());
    return {};
}

fnd::Status FileKeychain::doAdd(const GenericPassword& item) {
    std::lock_guard lock(mutex_);
    std::filesystem::path file = FND_TRY(resolvedFile());
    std::vector<GenericPassword> items = FND_TRY(load(file));
    for (const GenericPassword& existing : items)
        if (existing.service == item.service && existing.account == item.account)
            return errorFor(kKeychainDuplicateItem);
    items.push_back(item);
    return save(file, items);
}

fnd::Result<GenericPassword> FileKeychain::doCopyMatching(const GenericPasswordQuery& query, bool withData) {
    std::lock_guard lock(mutex_);
    std::filesystem::path file = FND_TRY(resolvedFile());
    std::vector<GenericPassword> items = FND_TRY(load(file));
    for (GenericPassword& item : items) {
        if (!query.matches(item))
            continue;
        if (!withData)
            item.data.clear();
        return std::move(item);
    }
    return errorFor(kKeychainItemNotFound);
}

fnd::Status FileKeychain::doUpdate(const GenericPasswordQuery& query, const GenericPasswordChanges& changes) {
    std::lock_guard lock(mutex_);
    std::filesystem::path file = FND_TRY(resolvedFile());
    std::vector<GenericPassword> items = FND_TRY(load(file));
    bool found = false;
    for (GenericPassword& item : items) {
        if (!query.matches(item))
            continue;
        found = true;
        if (changes.label)
            item.label = *changes.label;
        if (changes.data)
            item.data = *changes.data;
    }
    if (!found)
        return errorFor(kKeychainItemNotFound);
    return save(file, items);
}

fnd::Status FileKeychain::doRemove(const GenericPasswordQuery& query) {
    std::lock_guard lock(mutex_);
    std::filesystem::path file = FND_TRY(resolvedFile());
    std::vector<GenericPassword> items = FND_TRY(load(file));
    std::size_t before = items.size();
    std::erase_if(items, [&](const GenericPassword& item) { return query.matches(item); });
    if (items.size() == before)
        return errorFor(kKeychainItemNotFound);
    return save(file, items);
}

} // namespace sec
