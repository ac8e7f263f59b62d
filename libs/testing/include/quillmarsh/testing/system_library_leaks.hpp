#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <quillmarsh/testing/child_process.hpp>

namespace qm::testing {

// What the system libraries of the whole program keep until the process ends (Qt's platform
// plugin, fontconfig, GLib, libpulse, D-Bus, libsecret, X and GL): not the program's leaks, in
// the leak checker's suppression form. A test program that runs the program inside itself
// returns it from __lsan_default_suppressions.
inline constexpr const char* system_library_leak_suppressions =
    "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libgobject\nleak:libgio\n"
    "leak:libsecret\nleak:libdbus\nleak:libpulse\nleak:libxcb\nleak:libX11\nleak:libEGL\n"
    "leak:libGLX\nleak:libgallium\n";

// The sanitizer settings for a child that runs the whole program in a sanitizer build: the
// system libraries' leaks above are passed over, and libxkbcommon-x11 hands strndup a reply
// string of the X server that is not terminated within the length it claims (ASan's strndup
// check reports that inside the library on some X servers), so only that one check is off. The
// suppressions file is written into `folder`; the settings of the test's own environment are
// kept.
//
//     for (auto& [name, value] : qm::testing::system_library_leak_settings(dir.path())) {
//         environment[name] = value;
//     }
inline Environment system_library_leak_settings(const std::filesystem::path& folder) {
    const std::filesystem::path suppressions = folder / "lsan-system-libraries.txt";
    std::ofstream(suppressions) << system_library_leak_suppressions;
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {
        {"ASAN_OPTIONS",
         std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "intercept_strndup=0"},
        {"LSAN_OPTIONS", "suppressions=" + suppressions.string()},
    };
}

}  // namespace qm::testing
