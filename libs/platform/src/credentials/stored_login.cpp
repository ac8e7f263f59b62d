/*
 * Keeps a login session as four entries of a CredentialStore and gives it back whole or not at
 * all. The meta entry, a small JSON text with a version and the expiry, marks the set as complete:
 * save_session removes it first and writes it last, so a save that stops halfway leaves a set that
 * does not load. load_session deletes a set that is partial or has an unusable meta text and
 * reports it as no session.
 */
#include <array>
#include <charconv>
#include <limits>

#include <sodium.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/platform/stored_login.hpp>

namespace qm::platform {
namespace {

namespace entry = credential_entry;

struct Meta {
    std::uint32_t version;
    std::int64_t expires_at;
};

// The "meta" text: an object whose "v" (unsigned 32-bit) and "exp" (signed 64-bit) each appear
// once; other keys are skipped; nothing but white space after it.
std::optional<Meta> parse_meta(std::string_view text) {
    JsonReader reader(text);
    if (!reader.begin_object()) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> version;
    std::optional<std::int64_t> expires_at;
    for (;;) {
        auto key = reader.next_key();
        if (!key) {
            return std::nullopt;
        }
        if (!*key) {
            break;
        }
        const bool is_version = **key == "v";
        const bool is_expiry = **key == "exp";
        if (!is_version && !is_expiry) {
            if (!reader.skip_value()) {
                return std::nullopt;
            }
            continue;
        }
        // Without this check a second "v" or "exp" would silently replace the first.
        if ((is_version && version) || (is_expiry && expires_at)) {
            return std::nullopt;
        }
        const auto number = reader.read_number();
        if (!number) {
            return std::nullopt;
        }
        // The range is checked before the cast: 4294967296 for "v" is refused instead of wrapping
        // to 0.
        if (const auto* u = std::get_if<std::uint64_t>(&*number)) {
            if (is_version && *u <= std::numeric_limits<std::uint32_t>::max()) {
                version = static_cast<std::uint32_t>(*u);
            } else if (is_expiry && *u <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
                expires_at = static_cast<std::int64_t>(*u);
            } else {
                return std::nullopt;
            }
        } else if (const auto* i = std::get_if<std::int64_t>(&*number); i && is_expiry) {
            expires_at = *i;
        } else {
            // Reached by a signed value for "v" and by a number held as neither integer type.
            return std::nullopt;
        }
    }
    if (!reader.finish() || !version || !expires_at) {
        return std::nullopt;
    }
    return Meta{*version, *expires_at};
}

// {"v":1,"exp":<n>} in a secret, composed on the stack and wiped there.
SecretString meta_text(std::int64_t expires_at) {
    // The head takes 13 characters, the longest expiry (-9223372036854775808) 20 and the brace 1,
    // so 34 of the 48 are used at most and to_chars cannot run out of room. The version is spelled
    // out in the head, while load_session compares with stored_login_version: change both
    // together.
    std::array<char, 48> buffer{};
    constexpr std::string_view head = R"({"v":1,"exp":)";
    char* at = std::copy(head.begin(), head.end(), buffer.data());
    at = std::to_chars(at, buffer.data() + buffer.size() - 1, expires_at).ptr;
    *at++ = '}';
    SecretString text(
        std::string_view(buffer.data(), static_cast<std::size_t>(at - buffer.data())));
    // A plain memset could be optimised away here, as the buffer is not read again.
    sodium_memzero(buffer.data(), buffer.size());
    return text;
}

}  // namespace

std::expected<void, CredentialError> save_session(CredentialStore& store,
                                                  const StoredSession& session) {
    // A first save relies on remove succeeding for an absent entry. On failure the former tokens
    // have not been touched.
    if (auto done = store.remove(entry::meta); !done) {
        return done;
    }
    if (auto done = store.set(entry::access_token, session.access_token); !done) {
        return done;
    }
    if (auto done = store.set(entry::refresh_token, session.refresh_token); !done) {
        return done;
    }
    if (auto done = store.set(entry::id_token, session.id_token); !done) {
        return done;
    }
    const SecretString meta = meta_text(session.expires_at);
    return store.set(entry::meta, meta);
}

// Tries each entry even after a failure, so one stubborn entry does not keep the others in the
// store. Meta goes first, so what an interrupted deletion leaves behind does not load as a
// session.
std::expected<void, CredentialError> delete_session(CredentialStore& store) {
    std::expected<void, CredentialError> first_failure;
    for (const std::string_view name :
         {entry::meta, entry::access_token, entry::refresh_token, entry::id_token}) {
        // first_failure tests true as long as it holds no error, so later failures do not replace
        // the first.
        if (auto done = store.remove(name); !done && first_failure) {
            first_failure = std::move(done);
        }
    }
    return first_failure;
}

std::expected<std::optional<StoredSession>, CredentialError> load_session(CredentialStore& store) {
    // The copies read live in secrets, so every way out of here wipes them.
    std::array<std::optional<SecretString>, 4> read;
    const std::array<std::string_view, 4> names = {entry::meta, entry::access_token,
                                                   entry::refresh_token, entry::id_token};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto value = store.get(names[i]);
        if (!value) {
            // A failed read says nothing about the session, so nothing is deleted: a store that is
            // locked for now does not cost the user the login.
            return std::unexpected(std::move(value.error()));
        }
        read[i] = std::move(*value);
    }
    auto& [meta, access, refresh, id] = read;
    if (!meta && !access && !refresh && !id) {
        return std::nullopt;
    }
    if (meta && access && refresh && id) {
        if (const auto parsed = parse_meta(meta->expose());
            parsed && parsed->version == stored_login_version) {
            return StoredSession{std::move(*access), std::move(*refresh), std::move(*id),
                                 parsed->expires_at};
        }
    }
    // Wipes the copies before the store calls below, not only on return.
    for (auto& copy : read) {
        copy.reset();
    }
    // A failed deletion is reported instead of "no session", since remains may still be stored.
    if (auto deleted = delete_session(store); !deleted) {
        return std::unexpected(std::move(deleted.error()));
    }
    return std::nullopt;
}

}  // namespace qm::platform
