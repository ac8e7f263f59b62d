#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillmarsh/updater/semver.hpp>

namespace qm::updater {

// Why an update step failed; displayed as the stage's prefix and the detail.
struct UpdaterError {
    enum class Kind { Config, Check, Download, Signature, Install };
    Kind kind;
    std::string detail;

    // "updater configuration error: ", "update check failed: ", "update download failed: ",
    // "update signature verification failed: ", "update install failed: ", then the detail.
    std::string message() const;
};

// A minisign public key: its key id and Ed25519 key.
struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};

    // The key file's text ("untrusted comment: ..." and the key line), that text in base64 (the
    // form the application carries), or the key line alone.
    static std::expected<MinisignPublicKey, std::string> parse(std::string_view text);
};

// Checks a downloaded file against its minisign signature (the .minisig text, or that text in
// base64): the signature's key id must be the key's; the file's signature must hold (over the
// BLAKE2b-512 digest of the file for "ED" signatures, over the file itself for legacy "Ed" ones);
// and the trusted comment's signature must hold. Anything else is refused with a Signature error.
std::expected<void, UpdaterError> verify_update_signature(std::span<const unsigned char> file,
                                                          std::string_view signature,
                                                          const MinisignPublicKey& key);

// The configured updater: everything it needs to check for, download and verify an update.
struct UpdaterConfig {
    SemVer current_version;
    // The endpoint templates; "{{target}}", "{{arch}}" and "{{current_version}}" stay as written
    // and are filled in at each check.
    std::vector<std::string> endpoints;
    std::string public_key;
    MinisignPublicKey key;
    // Exactly one header: "user-agent".
    std::vector<std::pair<std::string, std::string>> headers;
};

// This build's operating-system and architecture words ("linux", "windows", "macos";
// "x86_64", "aarch64", ...).
std::string_view updater_os_word() noexcept;
std::string_view updater_arch_word() noexcept;
// "QuillMarsh/<version> (<os>; <arch>)", e.g. "QuillMarsh/3.0.1 (windows; x86_64)".
std::string updater_user_agent(std::string_view version, std::string_view os = updater_os_word(),
                               std::string_view arch = updater_arch_word());

// Configures the updater, stopping at the first failure with a Config error whose detail begins
// "version: ", "feed url: ", "user agent: ", or names the unusable public key.
std::expected<UpdaterConfig, UpdaterError> build_updater(std::string_view version,
                                                         std::string_view endpoint_template,
                                                         std::string_view public_key,
                                                         std::string_view user_agent);

}  // namespace qm::updater
