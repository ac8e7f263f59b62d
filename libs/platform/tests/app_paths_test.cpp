/*
 * Checks how the application's folders follow from environment variables and the folder layout.
 * Most checks go through resolve, which feeds a map to resolve_app_paths in place of the real
 * environment; the last test sets a real variable. The layout is an argument, so both the XDG and
 * the Windows rules are tested on one platform.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/platform/app_paths.hpp>

namespace {

using qm::platform::AppPaths;
using qm::platform::FolderLayout;
using qm::platform::resolve_app_paths;
namespace fs = std::filesystem;

// A name missing from the map reads as unset, while an empty string stays a set variable, a
// difference the cases below use.
std::optional<AppPaths> resolve(const std::map<std::string, std::string>& env,
                                FolderLayout layout) {
    return resolve_app_paths(
        [&](std::string_view name) -> std::optional<std::string> {
            const auto it = env.find(std::string(name));
            return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        layout);
}

// The other variables are filled in to show that they lose against this one, under both layouts.
// Config and data then share the root itself, with the cache and logs in folders below it.
TEST(AppPaths, TheConfigDirVariableDecidesEveryPath) {
    const std::map<std::string, std::string> env = {
        {"QUILLMARSH_CONFIG_DIR", "rel/portable "},  // verbatim: relative, trailing space kept
        {"HOME", "/home/streamer"},
        {"XDG_CONFIG_HOME", "/xdg/config"},
        {"APPDATA", "C:/Users/s/AppData/Roaming"},
        {"LOCALAPPDATA", "C:/Users/s/AppData/Local"},
    };
    const fs::path root = "rel/portable ";
    for (const FolderLayout layout : {FolderLayout::Xdg, FolderLayout::Windows}) {
        const auto paths = resolve(env, layout);
        ASSERT_TRUE(paths);
        EXPECT_EQ(paths->config_dir, root);
        EXPECT_EQ(paths->data_dir, root);
        EXPECT_EQ(paths->cache_dir, root / "cache");
        EXPECT_EQ(paths->logs_dir, root / "logs");
        EXPECT_EQ(paths->settings_file(), root / "settings.toml");
        EXPECT_EQ(paths->query_cache_file(), root / "cache" / "query-cache.json");
        EXPECT_EQ(paths->profile_file(), root / "cache" / "profile.json");
        EXPECT_EQ(paths->profile_picture_file(), root / "cache" / "profile-picture");
        EXPECT_EQ(paths->app_config_file(), root / "cache" / "app-config.json");
    }
}

// Without the root variable, or with an empty one, the layout decides. A relative XDG_DATA_HOME
// falls back to .local/share under HOME, which moves the logs too, as they lie below the data
// folder. An empty HOME gives no paths, even with XDG_CONFIG_HOME set.
TEST(AppPaths, PerUserFoldersWithoutTheVariable) {
    const fs::path project = fs::path("quillmarsh") / "QuillMarshApp";
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        FolderLayout layout;
        std::optional<AppPaths> expected;
    } cases[] = {
        {"xdg fallbacks, empty root variable",
         {{"QUILLMARSH_CONFIG_DIR", ""}, {"HOME", "/home/s"}},
         FolderLayout::Xdg,
         AppPaths{"/home/s/.config" / project, "/home/s/.local/share" / project,
                  "/home/s/.cache" / project, "/home/s/.local/share" / project / "logs"}},
        {"xdg variables; relative ones are ignored",
         {{"HOME", "/home/s"},
          {"XDG_CONFIG_HOME", "/cfg"},
          {"XDG_DATA_HOME", "relative/data"},
          {"XDG_CACHE_HOME", "/var/cache/s"}},
         FolderLayout::Xdg,
         AppPaths{"/cfg" / project, "/home/s/.local/share" / project, "/var/cache/s" / project,
                  "/home/s/.local/share" / project / "logs"}},
        {"no home", {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", ""}}, FolderLayout::Xdg, std::nullopt},
        {"roaming and local folders",
         {{"APPDATA", "R:"}, {"LOCALAPPDATA", "L:"}},
         FolderLayout::Windows,
         AppPaths{"R:" / project / "config", "L:" / project / "data", "L:" / project / "cache",
                  "L:" / project / "data" / "logs"}},
        {"no local folder", {{"APPDATA", "R:"}}, FolderLayout::Windows, std::nullopt},
    };
    // Comparing the whole optional covers both the four folders and the cases that must give none;
    // the label names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(resolve(c.env, c.layout), c.expected) << c.what;
    }
}

TEST(AppPaths, ProcessEnvironmentIsRead) {
    ::setenv("QUILLMARSH_CONFIG_DIR", "/tmp/qm-root", 1);
    // Resolved between setting and unsetting the variable, with the assertion after both, so a
    // failure does not leave it set for later tests.
    const auto paths = resolve_app_paths();
    ::unsetenv("QUILLMARSH_CONFIG_DIR");
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->settings_file(), fs::path("/tmp/qm-root/settings.toml"));
    EXPECT_EQ(qm::platform::app_title(), "Quill Marsh");
}

}  // namespace
