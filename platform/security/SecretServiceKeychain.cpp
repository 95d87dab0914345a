#include "platform/security/SecretServiceKeychain.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <vector>

namespace sec {

namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema* schema() {
    static const SecretSchema s = {
        SecretServiceKeychain::kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashFree>;

struct ValueFree {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

struct ItemList {
    GList* list = nullptr;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

fnd::Error serviceError(const GError* error, std::string_view what) {
    std::string text(what);
    if (error && error->message)
        text += std::string(": ") + error->message;
    KeychainStatus status = kKeychainIO;
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = kKeychainInteractionNotAllowed;
    return Keychain::errorFor(status, text);
}

HashPtr attributesFor(const std::optional<std::string>& service, const std::optional<std::string>& account) {
    HashPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    if (service)
        g_hash_table_insert(table.get(), g_strdup(kServiceAttribute), g_strdup(service->c_str()));
    if (account)
        g_hash_table_insert(table.get(), g_strdup(kAccountAttribute), g_strdup(account->c_str()));
    return table;
}

std::string attribute(GHashTable* attributes, const char* name) {
    auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value ? value : "";
}

struct Found {
    GenericPassword item;
    bool hasData = false;
};

// Every item of the schema that matches the query; secrets read when asked.
fnd::Result<std::vector<Found>> search(const GenericPasswordQuery& query, bool withData) {
    HashPtr attributes = attributesFor(query.service, query.account);
    GError* raw = nullptr;
    ItemList items;
    items.list = secret_password_searchv_sync(
        schema(), attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        nullptr, &raw);
    ErrorPtr error(raw);
    if (error)
        return serviceError(error.get(), "The keychain can't be searched");
    std::vector<Found> found;
    for (GList* l = items.list; l; l = l->next) {
        auto* retrievable = SECRET_RETRIEVABLE(l->data);
        Found f;
        GHashTable* attrs = secret_retrievable_get_attributes(retrievable);
        f.item.service = attribute(attrs, kServiceAttribute);
        f.item.account = attribute(attrs, kAccountAttribute);
        g_hash_table_unref(attrs);
        gchar* label = secret_retrievable_get_label(retrievable);
        f.item.label = label ? label : "";
        g_free(label);
        if (!query.matches(f.item))
            continue;
        if (withData) {
            ValuePtr value(secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &raw));
            error.reset(raw);
            if (error)
                return serviceError(error.get(), "The keychain item can't be read");
            if (value) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value.get(), &length);
                f.item.data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                                   reinterpret_cast<const std::uint8_t*>(bytes) + length);
                f.hasData = true;
            }
        }
        found.push_back(std::move(f));
    }
    return found;
}

fnd::Status store(const GenericPassword& item) {
    HashPtr attributes = attributesFor(item.service, item.account);
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(item.data.data()),
                                    static_cast<gssize>(item.data.size()), kContentType));
    GError* raw = nullptr;
    secret_password_storev_binary_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       item.label.c_str(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error)
        return serviceError(error.get(), "The keychain item can't be stored");
    return {};
}

} // namespace

bool SecretServiceKeychain::available() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return false;
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service)
        return false;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &raw);
    error.reset(raw);
    bool usable = collection && !secret_collection_get_locked(collection);
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return usable;
}

fnd::Status SecretServiceKeychain::doAdd(const GenericPassword& item) {
    std::lock_guard lock(mutex_);
    std::vector<Found> existing =
        FND_TRY(search(GenericPasswordQuery{item.service, item.account, {}}, false));
    if (!existing.empty())
        return errorFor(kKeychainDuplicateItem);
    return store(item);
}

fnd::Result<GenericPassword> SecretServiceKeychain::doCopyMatching(const GenericPasswordQuery& query,
                                                                   bool withData) {
    std::lock_guard lock(mutex_);
    std::vector<Found> found = FND_TRY(search(query, withData));
    if (found.empty())
        return errorFor(kKeychainItemNotFound);
    return std::move(found.front().item);
}

fnd::Status SecretServiceKeychain::doUpdate(const GenericPasswordQuery& query,
                                            const GenericPasswordChanges& changes) {
    std::lock_guard lock(mutex_);
    std::vector<Found> found = FND_TRY(search(query, !changes.data));
    if (found.empty())
        return errorFor(kKeychainItemNotFound);
    for (Found& f : found) {
        if (changes.label)
            f.item.label = *changes.label;
        if (changes.data)
            f.item.data = *changes.data;
        // Storing under the same attributes replaces the item.
        FND_TRY(store(f.item));
    }
    return {};
}

fnd::Status SecretServiceKeychain::doRemove(const GenericPasswordQuery& query) {
    std::lock_guard lock(mutex_);
    std::vector<Found> found = FND_TRY(search(query, false));
    if (found.empty())
        return errorFor(kKeychainItemNotFound);
    for (const Found& f : found) {
        HashPtr attributes = attributesFor(f.item.service, f.item.account);
        GError* raw = nullptr;
        secret_password_clearv_sync(schema(), attributes.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (error)
            return serviceError(error.get(), "The keychain item can't be deleted");
    }
    return {};
}

} // namespace sec
