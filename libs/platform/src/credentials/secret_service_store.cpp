// Credentials on the freedesktop Secret Service API, through libsecret's synchronous calls.
#include <mutex>
#include <utility>

#include <libsecret/secret.h>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/platform/secret_service_store.hpp>

namespace qm::platform {
namespace {

SecretSchema make_schema() {
    SecretSchema schema{};
    schema.name = "com.quillmarsh.QuillMarshApp.Credential";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema& credential_schema() {
    static const SecretSchema schema = make_schema();
    return schema;
}

// Owns a GError.
struct ErrorSlot {
    GError* error = nullptr;
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    bool is(GQuark domain, gint code) const { return g_error_matches(error, domain, code); }
};

// The kind of a failure of a call to the service. The service or the bus gone, a locked keyring
// and a refused access leave the store unusable for now; everything else is the store's failure.
CredentialError error_from(const ErrorSlot& slot) {
    const GError* error = slot.error;
    if (error == nullptr) {
        return credential_error_from_store(CredentialStoreFailure::PlatformFailure);
    }
    if (slot.is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        slot.is(G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        slot.is(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        slot.is(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        slot.is(G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
        slot.is(G_IO_ERROR, G_IO_ERROR_CLOSED)) {
        return credential_error_from_store(CredentialStoreFailure::NoStorageAccess);
    }
    if (slot.is(SECRET_ERROR, SECRET_ERROR_INVALID_FILE_FORMAT)) {
        return credential_error_from_store(CredentialStoreFailure::BadStoreFormat);
    }
    return credential_error_from_store(CredentialStoreFailure::PlatformFailure);
}

// The attributes that address one entry of one program.
class Attributes {
  public:
    Attributes(std::string application, std::string_view entry)
        : application_(std::move(application)),
          entry_(entry),
          table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("application"), application_.data());
        g_hash_table_insert(table_, const_cast<char*>("entry"), entry_.data());
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table_); }

    GHashTable* table() const noexcept { return table_; }
    const std::string& entry() const noexcept { return entry_; }

  private:
    std::string application_;
    std::string entry_;
    GHashTable* table_;
};

}  // namespace

// The connection to the service, made on the first call and again on the call after a failure:
// the keyring daemon may have restarted, and the connection (bound to the old daemon and its
// encryption session) died with it.
struct SecretServiceConnection {
    std::mutex mutex;
    SecretService* service = nullptr;

    ~SecretServiceConnection() {
        if (service != nullptr) {
            g_object_unref(service);
        }
    }
};

SecretServiceStore::SecretServiceStore(std::string application_id)
    : application_id_(std::move(application_id)),
      connection_(std::make_unique<SecretServiceConnection>()) {}

SecretServiceStore::~SecretServiceStore() = default;

namespace {

// Holds one reference to the service for the length of one operation.
class ServiceRef {
  public:
    explicit ServiceRef(SecretService* service) noexcept : service_(service) {}
    ServiceRef(const ServiceRef&) = delete;
    ServiceRef& operator=(const ServiceRef&) = delete;
    ServiceRef(ServiceRef&& other) noexcept : service_(std::exchange(other.service_, nullptr)) {}
    ~ServiceRef() {
        if (service_ != nullptr) {
            g_object_unref(service_);
        }
    }
    SecretService* get() const noexcept { return service_; }

  private:
    SecretService* service_;
};

// The service, connected now when there is no connection; the failure when there is none. A
// connection of this store's own (not libsecret's shared one), so that dropping it really ends
// it.
std::expected<ServiceRef, CredentialError> connected(SecretServiceConnection& c) {
    std::lock_guard lock(c.mutex);
    if (c.service == nullptr) {
        // Opening the session proves that a service answers; without one (no session bus, or
        // nothing owns the Secret Service name) there is no store to fall back to.
        ErrorSlot slot;
        c.service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                             SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error);
        if (c.service == nullptr) {
            return std::unexpected(
                credential_error_from_store(CredentialStoreFailure::NoDefaultStore));
        }
    }
    return ServiceRef(SECRET_SERVICE(g_object_ref(c.service)));
}

// After a failed call: the next call connects afresh (unless another thread did already).
void drop(SecretServiceConnection& c, const ServiceRef& failed) {
    std::lock_guard lock(c.mutex);
    if (c.service == failed.get()) {
        g_object_unref(c.service);
        c.service = nullptr;
    }
}

// libsecret's lookup and clear pass over locked items without a word, so a locked keyring would
// read as "no entry" and a deletion would succeed while the entry stays. A locked default
// collection (where the entries are kept), or a locked item of the entry anywhere, is "no
// storage access" instead.
std::optional<CredentialError> refusal_when_locked(SecretService* service,
                                                   const Attributes& attributes) {
    ErrorSlot slot;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &slot.error);
    if (slot.error != nullptr) {
        return error_from(slot);
    }
    const bool collection_locked =
        collection != nullptr && secret_collection_get_locked(collection) != FALSE;
    if (collection != nullptr) {
        g_object_unref(collection);
    }
    if (collection_locked) {
        return credential_error_from_store(CredentialStoreFailure::NoStorageAccess);
    }
    GList* items = secret_service_search_sync(service, &credential_schema(), attributes.table(),
                                              SECRET_SEARCH_ALL, nullptr, &slot.error);
    if (slot.error != nullptr) {
        return error_from(slot);
    }
    bool item_locked = false;
    for (GList* item = items; item != nullptr; item = item->next) {
        item_locked = item_locked || secret_item_get_locked(SECRET_ITEM(item->data)) != FALSE;
    }
    g_list_free_full(items, g_object_unref);
    if (item_locked) {
        return credential_error_from_store(CredentialStoreFailure::NoStorageAccess);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<SecretString>, CredentialError> SecretServiceStore::get(
    std::string_view entry) {
    auto service = connected(*connection_);
    if (!service) {
        return std::unexpected(std::move(service.error()));
    }
    const Attributes attributes(application_id_, entry);
    if (auto refused = refusal_when_locked(service->get(), attributes)) {
        drop(*connection_, *service);
        return std::unexpected(std::move(*refused));
    }
    ErrorSlot slot;
    SecretValue* value = secret_service_lookup_sync(service->get(), &credential_schema(),
                                                    attributes.table(), nullptr, &slot.error);
    if (value == nullptr) {
        if (slot.error == nullptr || slot.is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            return std::nullopt;
        }
        drop(*connection_, *service);
        return std::unexpected(error_from(slot));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    const std::string_view text(bytes, length);
    const bool valid = is_valid_utf8(text);
    std::optional<SecretString> secret;
    if (valid) {
        secret.emplace(text);
    }
    secret_value_unref(value);  // libsecret wipes its copy
    if (!valid) {
        return std::unexpected(credential_error_from_store(CredentialStoreFailure::BadEncoding));
    }
    return secret;
}

std::expected<void, CredentialError> SecretServiceStore::set(std::string_view entry,
                                                             const SecretString& text) {
    auto service = connected(*connection_);
    if (!service) {
        return std::unexpected(std::move(service.error()));
    }
    const Attributes attributes(application_id_, entry);
    if (auto refused = refusal_when_locked(service->get(), attributes)) {
        drop(*connection_, *service);
        return std::unexpected(std::move(*refused));
    }
    const std::string label = "QuillMarsh: " + attributes.entry();
    SecretValue* value =
        secret_value_new(text.expose().data(), static_cast<gssize>(text.size()), "text/plain");
    ErrorSlot slot;
    const gboolean stored = secret_service_store_sync(service->get(), &credential_schema(),
                                                      attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &slot.error);
    secret_value_unref(value);
    if (!stored) {
        drop(*connection_, *service);
        return std::unexpected(error_from(slot));
    }
    return {};
}

std::expected<void, CredentialError> SecretServiceStore::remove(std::string_view entry) {
    auto service = connected(*connection_);
    if (!service) {
        return std::unexpected(std::move(service.error()));
    }
    const Attributes attributes(application_id_, entry);
    if (auto refused = refusal_when_locked(service->get(), attributes)) {
        drop(*connection_, *service);
        return std::unexpected(std::move(*refused));
    }
    ErrorSlot slot;
    // False without an error when nothing matched: deleting an absent entry succeeds.
    if (!secret_service_clear_sync(service->get(), &credential_schema(), attributes.table(),
                                   nullptr, &slot.error) &&
        slot.error != nullptr && !slot.is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        drop(*connection_, *service);
        return std::unexpected(error_from(slot));
    }
    return {};
}

}  // namespace qm::platform
