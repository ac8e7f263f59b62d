#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// Where the program keeps its files. Built once at start-up and shared by copying.
//
//     if (auto paths = resolve_app_paths()) { store.load(paths->settings_file()); }
struct AppPaths {
    std::filesystem::path config_dir;  // the settings file
    std::filesystem::path data_dir;    // the program's data; the parent of logs_dir without a root
    std::filesystem::path cache_dir;   // the JSON caches and the profile picture
    std::filesystem::path logs_dir;    // the daily log files

    std::filesystem::path settings_file() const { return config_dir / "settings.toml"; }
    std::filesystem::path query_cache_file() const { return cache_dir / "query-cache.json"; }
    std::filesystem::path profile_file() const { return cache_dir / "profile.json"; }
    // Used as a directory by the profile-picture cache.
    std::filesystem::path profile_picture_file() const { return cache_dir / "profile-picture"; }
    std::filesystem::path app_config_file() const { return cache_dir / "app-config.json"; }

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

// The main window's title.
std::string app_title();

// The environment variable whose non-empty value puts every file under one root folder.
inline constexpr const char* config_dir_variable = "QUILLMARSH_CONFIG_DIR";

// How the per-user folders are found without a root: Windows's roaming and local application
// data folders (APPDATA, LOCALAPPDATA), or the XDG base directories elsewhere.
enum class FolderLayout { Windows, Xdg };
FolderLayout native_folder_layout() noexcept;

// Reads one environment variable; empty when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The lookup in this process's environment (read it before other threads exist).
//   const auto socket = instance_socket_path(process_environment, paths);
std::optional<std::string> process_environment(std::string_view name);

// The directories from the root in QUILLMARSH_CONFIG_DIR when it is set and not empty (used
// verbatim: config and data in the root, "cache" and "logs" below it), otherwise from the
// per-user folders with the project path quillmarsh/QuillMarshApp. Empty when neither exists.
// Nothing on disk is read or created.
std::optional<AppPaths> resolve_app_paths(const EnvironmentLookup& env, FolderLayout layout);
// The same from the process environment and the native layout.
std::optional<AppPaths> resolve_app_paths();

}  // namespace qm::platform
