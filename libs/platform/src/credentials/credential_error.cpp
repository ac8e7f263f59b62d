/*
 * Turns the failure codes of a credential store into errors with a fixed text and one of two
 * kinds, and renders such an error for display. The kind picks the prefix and the text follows it,
 * so NoEntry reads "credential store error: no entry" and NoDefaultStore reads "credential store
 * unavailable: no default store".
 */
#include <quillmarsh/platform/credential_store.hpp>

namespace qm::platform {

std::string CredentialError::message() const {
    return (kind == Kind::Unavailable ? "credential store unavailable: "
                                      : "credential store error: ") +
           text;
}

CredentialError credential_error_from_store(CredentialStoreFailure failure) {
    using enum CredentialStoreFailure;
    const auto store = [](const char* text) {
        return CredentialError{CredentialError::Kind::Store, text};
    };
    const auto unavailable = [](const char* text) {
        return CredentialError{CredentialError::Kind::Unavailable, text};
    };
    // Only NoStorageAccess and NoDefaultStore become Unavailable, since there the store itself
    // cannot be reached or opened; the rest are Store errors.
    switch (failure) {
        case PlatformFailure:
            return store("platform failure");
        case NoStorageAccess:
            return unavailable("no storage access");
        case NoEntry:
            return store("no entry");
        case BadEncoding:
            return store("bad encoding");
        case BadDataFormat:
            return store("bad data format");
        case BadStoreFormat:
            return store("bad store format");
        case AttributeTooLong:
            return store("attribute too long");
        case InvalidParameter:
            return store("invalid parameter");
        case AmbiguousEntry:
            return store("ambiguous entry");
        case NoDefaultStore:
            return unavailable("no default store");
        case NotSupportedByStore:
            return store("not supported by store");
    }
    // Reached only by a value that matches no case above, which then reads like PlatformFailure.
    return store("platform failure");
}

}  // namespace qm::platform
