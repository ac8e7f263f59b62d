#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <quillmarsh/ui/qt/host_window.hpp>
#include <quillmarsh/ui/runtime/application.hpp>

namespace qm::ui {

struct RunSettings {
    HostSettings window;
    // A PNG, JPEG or SVG file shown as the window's icon.
    std::string icon_path;
    std::size_t worker_threads = 4;
    // The program's own font files (static data), registered before the first view.
    std::vector<std::span<const std::byte>> fonts;
    // The font and size of text that names none.
    TextDefaults text;
};

// Runs a program on one Qt window until it ends (an exit task, or a close request it does not
// subscribe to); `initial` runs first. Needs a QGuiApplication. Returns Qt's exit code.
//
//     QGuiApplication qt(argc, argv);
//     MyApp app;
//     return ui::run_application(ui::program_of(app), {.window = {.title = "QuillMarsh"},
//                                                       .fonts = {dm_sans_regular()},
//                                                       .text = {.font = {.family = "DM Sans"},
//                                                                .size_px = 16}});
int run_application(Program program, RunSettings settings, Task initial = {});

}  // namespace qm::ui
