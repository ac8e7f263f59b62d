#include <cstdio>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/platform/read_file.hpp>
#include <quillmarsh/platform/settings_file.hpp>
#include <quillmarsh/platform/settings_store.hpp>

#include "settings/toml_shape.hpp"

namespace qm::platform {

using domain::Settings;

FileSettingsStore::FileSettingsStore(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(std::move(options)) {}

void FileSettingsStore::warn(std::string_view message, std::optional<std::string> error) const {
    if (!options_.warn) {
        return;
    }
    Warning warning{.target = log_target, .message = message, .fields = {{"path", file_.string()}}};
    if (error) {
        warning.fields.push_back({"error", std::move(*error)});
    }
    options_.warn(warning);
}

// Moves the damaged file aside within its folder, replacing an older backup, so that the next
// save starts afresh and the streamer can still recover what was in it.
void FileSettingsStore::back_up() const {
    std::filesystem::path backup = file_;
    backup += ".bak";
    if (std::rename(file_.c_str(), backup.c_str()) != 0) {
        warn("cannot back up the corrupt settings file", IoError::last_os_error().message());
    }
}

std::expected<Settings, StoreError> FileSettingsStore::load() {
    remove_stale_temporary_files(file_);
    // A byte past the largest document the reader takes is enough to refuse a larger file.
    const auto content = read_whole_file(file_, settings_file_max_bytes + 1);
    if (!content) {
        if (content.error().code == std::errc::no_such_file_or_directory) {
            return Settings{};
        }
        warn("cannot read settings; using defaults", content.error().message());
        return std::unexpected(StoreError::io(content.error()));
    }
    if (!is_valid_utf8(*content)) {
        warn("settings file is not UTF-8");
        back_up();
        return Settings{};
    }
    auto settings = deserialize_settings(*content);
    if (!settings) {
        warn("corrupt settings file; using defaults", settings.error().message());
        back_up();
        return Settings{};
    }
    return std::move(*settings);
}

std::expected<void, StoreError> FileSettingsStore::save(const Settings& settings) {
    const auto text = serialize_settings(settings);
    if (!text) {
        return std::unexpected(StoreError::serialization(text.error()));
    }
    if (auto written = write_file_atomically(file_, *text, options_.write_hooks); !written) {
        return std::unexpected(StoreError::io(written.error()));
    }
    return {};
}

}  // namespace qm::platform
