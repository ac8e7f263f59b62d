/*
 * Validates the updater's settings and supplies the words that describe this build to the server.
 * build_updater checks the version, endpoint, user agent and public key in that order and stops at
 * the first failure with a Config error, to which message() adds the readable prefix. The system
 * and architecture words are chosen by the preprocessor, so they name the target of the build
 * rather than the machine it runs on.
 */
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {

namespace {

UpdaterError config_error(std::string detail) {
    return UpdaterError{UpdaterError::Kind::Config, std::move(detail)};
}

// What a header value may hold: visible bytes, spaces, tabs and any byte from 128 up.
bool valid_header_value(std::string_view value) {
    for (const char c : value) {
        // Where char is signed, bytes from 128 up would be negative without this cast and fail the
        // test against 32. Carriage return and line feed are refused, as either could end the
        // header early; an empty value passes.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && c != '\t') || byte == 127) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string UpdaterError::message() const {
    switch (kind) {
        case Kind::Config:
            return "updater configuration error: " + detail;
        case Kind::Check:
            return "update check failed: " + detail;
        case Kind::Download:
            return "update download failed: " + detail;
        case Kind::Signature:
            return "update signature verification failed: " + detail;
        case Kind::Install:
            return "update install failed: " + detail;
    }
    return detail;
}

std::string_view updater_os_word() noexcept {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

// Where two macros are tested, the first is the GCC and Clang spelling and the second the MSVC
// one.
std::string_view updater_arch_word() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

// For "3.0.1", "linux" and "x86_64" the product name is followed by "/3.0.1 (linux; x86_64)".
std::string updater_user_agent(std::string_view version, std::string_view os,
                               std::string_view arch) {
    return "QuillMarsh/" + std::string(version) + " (" + std::string(os) + "; " +
           std::string(arch) + ")";
}

std::expected<UpdaterConfig, UpdaterError> build_updater(std::string_view version,
                                                         std::string_view endpoint_template,
                                                         std::string_view public_key,
                                                         std::string_view user_agent) {
    auto current = SemVer::parse(version);
    if (!current) {
        return std::unexpected(config_error("version: " + current.error()));
    }
    // Only the success of the parse matters here. The text itself is kept, since its placeholders
    // are still to be filled in, so a template must parse as a URL with them in place.
    if (auto url = net::Url::parse(endpoint_template); !url) {
        return std::unexpected(config_error("feed url: " + url.error().message()));
    }
    if (!valid_header_value(user_agent)) {
        return std::unexpected(config_error("user agent: failed to parse header value"));
    }
    auto key = MinisignPublicKey::parse(public_key);
    if (!key) {
        return std::unexpected(config_error(key.error()));
    }
    // The key is kept both as the given text and in parsed form, so the two must be replaced
    // together.
    return UpdaterConfig{.current_version = std::move(*current),
                         .endpoints = {std::string(endpoint_template)},
                         .public_key = std::string(public_key),
                         .key = *key,
                         .headers = {{"user-agent", std::string(user_agent)}}};
}

}  // namespace qm::updater
