#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/net/url.hpp>
#include <quillmarsh/updater/semver.hpp>

namespace qm::updater {

// How a release's installer is packaged.
enum class InstallerFormat : std::uint8_t { Nsis, Wix, App, AppImage };

// Everything a check learns of a newer release, kept until its download and install.
struct UpdateRecord {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    net::Url url;
    // The minisign signature of the installer, as the manifest carries it (base64 of the
    // .minisig text).
    std::string signature;
    InstallerFormat format = InstallerFormat::Nsis;
};

// The key of this build's entry in a manifest's "platforms" object: "<os>-<arch>", e.g.
// "windows-x86_64".
std::string update_target_key();

// Reads an update manifest: JSON with "version", optional "notes" and "pub_date", and the
// installer's "url", "signature" and "format" either at the top level or in the entry of
// "platforms" named `target_key`. nullopt when the release is not newer than `current` (its
// installer fields are then not needed). A failure names what is wrong, never the manifest text.
//
//     auto found = read_update_manifest(body, config.current_version, update_target_key());
std::expected<std::optional<UpdateRecord>, std::string> read_update_manifest(
    std::string_view text, const SemVer& current, std::string_view target_key);

}  // namespace qm::updater
