/*
 * Works out the config, data, cache and logs folders from environment variables, without creating
 * or checking them. The lookup and the layout are parameters, so either layout can be asked for
 * with made-up variables; the overload without arguments supplies the process environment and the
 * layout of the build. An override variable wins over both layouts, and a missing base variable
 * gives nullopt.
 */
#include <cstdlib>

#include <quillmarsh/platform/app_paths.hpp>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Built during static initialisation, so paths must not be resolved from the initialiser of a
// static in another source file.
const fs::path project_path = fs::path("quillmarsh") / "QuillMarshApp";

// Counts an empty variable as unset; an empty base would otherwise yield a path relative to the
// current directory.
std::optional<std::string> non_empty(const EnvironmentLookup& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<AppPaths> windows_paths(const EnvironmentLookup& env) {
    const auto roaming = non_empty(env, "APPDATA");
    const auto local = non_empty(env, "LOCALAPPDATA");
    if (!roaming || !local) {
        return std::nullopt;
    }
    const fs::path data_dir = fs::path(*local) / project_path / "data";
    return AppPaths{
        .config_dir = fs::path(*roaming) / project_path / "config",
        .data_dir = data_dir,
        .cache_dir = fs::path(*local) / project_path / "cache",
        .logs_dir = data_dir / "logs",
    };
}

// An XDG base directory: the variable when it holds an absolute path (relative ones are invalid
// and ignored), else the fallback below the home folder.
fs::path xdg_base(const EnvironmentLookup& env, std::string_view variable, const fs::path& home,
                  const fs::path& fallback) {
    if (const auto value = non_empty(env, variable); value && fs::path(*value).is_absolute()) {
        return *value;
    }
    return home / fallback;
}

// HOME is required even when all three XDG variables are set. With HOME=/home/u and none of them,
// data goes to /home/u/.local/share/quillmarsh/QuillMarshApp and the logs to its "logs" subfolder.
std::optional<AppPaths> xdg_paths(const EnvironmentLookup& env) {
    const auto home = non_empty(env, "HOME");
    if (!home) {
        return std::nullopt;
    }
    const fs::path data_dir =
        xdg_base(env, "XDG_DATA_HOME", *home, fs::path(".local") / "share") / project_path;
    return AppPaths{
        .config_dir = xdg_base(env, "XDG_CONFIG_HOME", *home, ".config") / project_path,
        .data_dir = data_dir,
        .cache_dir = xdg_base(env, "XDG_CACHE_HOME", *home, ".cache") / project_path,
        .logs_dir = data_dir / "logs",
    };
}

}  // namespace

std::string app_title() {
    return "Quill Marsh";
}

FolderLayout native_folder_layout() noexcept {
#ifdef _WIN32
    return FolderLayout::Windows;
#else
    return FolderLayout::Xdg;
#endif
}

std::optional<AppPaths> resolve_app_paths(const EnvironmentLookup& env, FolderLayout layout) {
    // The override is used as it stands, without project_path, and config and data share the one
    // folder.
    if (const auto root = non_empty(env, config_dir_variable)) {
        const fs::path dir(*root);
        return AppPaths{
            .config_dir = dir,
            .data_dir = dir,
            .cache_dir = dir / "cache",
            .logs_dir = dir / "logs",
        };
    }
    return layout == FolderLayout::Windows ? windows_paths(env) : xdg_paths(env);
}

std::optional<std::string> process_environment(std::string_view name) {
    // The copy gives getenv the terminating null that a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<AppPaths> resolve_app_paths() {
    return resolve_app_paths(process_environment, native_folder_layout());
}

}  // namespace qm::platform
