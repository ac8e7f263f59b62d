#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <quillmarsh/domain/settings.hpp>
#include <quillmarsh/platform/atomic_write.hpp>
#include <quillmarsh/platform/store_error.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// Where the streamer's settings are kept between runs.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    // The stored settings, normalised; the defaults when there are none or they are damaged
    // (the damaged file is kept aside). Fails only when stored settings are there but cannot be
    // read: they are left as they are, and a save would replace them. Blocking.
    virtual std::expected<domain::Settings, StoreError> load() = 0;
    // Replaces the stored settings with exactly `settings`. Blocking.
    virtual std::expected<void, StoreError> save(const domain::Settings& settings) = 0;
};

// What a FileSettingsStore reports to and, in tests, the hooks that interrupt its saves.
struct SettingsStoreOptions {
    WarningSink warn = {};
    AtomicWriteHooks write_hooks = {};
};

// The settings in one TOML file (settings.toml). load: temporary files that interrupted saves left
// beside it are removed first (see remove_stale_temporary_files); a missing file gives the
// defaults quietly; a file that is not UTF-8, not valid TOML, larger than 1 MiB or nested
// absurdly deep is warned about, moved aside to "<name>.bak" (replacing an older backup) and the
// defaults are used, so a damaged file never stops the program and is not lost; a file that is
// there but cannot be read (no permission, an I/O error) is warned about, left alone and fails the
// load with the i/o error.
// save writes atomically, so the file holds the old or the new settings after any crash.
// Holds no state besides the path; [any thread], one call at a time per file.
//
//     FileSettingsStore store(paths.settings_file(), {.warn = log_warning});
//     Settings s = store.load().value_or(Settings{});   // but save nothing after a failure
class FileSettingsStore final : public SettingsStore {
  public:
    static constexpr std::string_view log_target = "quillmarsh_desktop_platform::settings_store";

    using Options = SettingsStoreOptions;

    explicit FileSettingsStore(std::filesystem::path file, Options options = {});

    std::expected<domain::Settings, StoreError> load() override;
    std::expected<void, StoreError> save(const domain::Settings& settings) override;

    const std::filesystem::path& file() const noexcept { return file_; }

  private:
    // A warning with the path field, and the error field when one is given.
    void warn(std::string_view message, std::optional<std::string> error = std::nullopt) const;
    void back_up() const;

    std::filesystem::path file_;
    Options options_;
};

}  // namespace qm::platform
