#pragma once

#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/shell/ports.hpp>

namespace qm::shell {

// What the program starts with, and whether its settings could be read.
struct StartupLoad {
    core::StartupData data;
    // False when a settings file is there but could not be read: the defaults stand in, and
    // nothing may be saved over the streamer's file this run.
    bool settings_read = true;
};

// Reads what the program starts with: the settings, the three caches and the stored login (whose
// ID token goes into the shared token cell at once). A credential store that cannot be read is
// logged and leaves the program signed out. Blocking: runs on the runtime's blocking pool.
//
//     StartupLoad load = load_startup_state(ports);
StartupLoad load_startup_state(const Ports& ports);

// What the program starts with when the load failed: the default settings, nothing else.
core::StartupData default_startup_data(const Ports& ports);

}  // namespace qm::shell
