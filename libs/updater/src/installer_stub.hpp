#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include <quillmarsh/updater/update_manifest.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {

// This system has no installer for the program: the verified installer is saved in a new
// private folder under `folder` (the temporary folder when empty), owner-only and not
// executable, and the result is always an Install error that names the saved file, so the user
// can install by hand. Nothing downloaded is ever run here.
std::expected<void, UpdaterError> save_installer_for_hand_install(
    const UpdateRecord& record, std::string_view installer, const std::filesystem::path& folder);

}  // namespace qm::updater
