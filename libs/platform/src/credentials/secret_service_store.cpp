// Credentials on the freedesktop Secret Service API, through libsecret's synchronous calls.
#include <mutex>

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

struct SecretServiceConnection {
    std::once_flag once;
    SecretService* service = nullptr;
    std::optional<CredentialError> failure;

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

// The service, connected on the first call; the failure when there is none.
std::expected<SecretService*, CredentialError> connected(SecretServiceConnection& c) {
    std::call_once(c.once, [&c] {
        // Opening the session proves that a service answers; without one (no session bus, or
        // nothing owns the Secret Service name) there is no store to fall back to.
        ErrorSlot slot;
        c.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error);
        if (c.service == nullptr) {
            c.failure = credential_error_from_store(CredentialStoreFailure::NoDefaultStore);
        }
    });
    if (c.failure) {
        return std::unexpected(*c.failure);
    }
    return c.service;
}

}  // namespace

std::expected<std::optional<SecretString>, CredentialError> SecretServiceStore::get(
    std::string_view entry) {
    auto service = connected(*connection_);
    if (!service) {
        return std::unexpected(std::move(service.error()));
    }
    const Attributes attributes(application_id_, entry);
    ErrorSlot slot;
    SecretValue* value = secret_service_lookup_sync(*service, &credential_schema(),
                                                    attributes.table(), nullptr, &slot.error);
    if (value == nullptr) {
        if (slot.error == nullptr || slot.is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            return std::nullopt;
        }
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
    const std::string label = "QuillMarsh: " + attributes.entry();
    SecretValue* value =
        secret_value_new(text.expose().data(), static_cast<gssize>(text.size()), "text/plain");
    ErrorSlot slot;
    const gboolean stored = secret_service_store_sync(*service, &credential_schema(),
                                                      attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &slot.error);
    secret_value_unref(value);
    if (!stored) {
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
    ErrorSlot slot;
    // False without an error when nothing matched: deleting an absent entry succeeds.
    if (!secret_service_clear_sync(*service, &credential_schema(), attributes.table(), nullptr,
                                   &slot.error) &&
        slot.error != nullptr && !slot.is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        return std::unexpected(error_from(slot));
    }
    return {};
}

}  // namespace qm::platform
