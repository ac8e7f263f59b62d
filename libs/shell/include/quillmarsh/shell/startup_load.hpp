#pragma once

#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/shell/ports.hpp>

namespace qm::shell {

// Reads what the program starts with: the settings, the three caches and the stored login (whose
// ID token goes into the shared token cell at once). A credential store that cannot be read is
// logged and leaves the program signed out. Blocking: runs on the runtime's blocking pool.
//
//     core::StartupData data = load_startup_state(ports);
core::StartupData load_startup_state(const Ports& ports);

// What the program starts with when the load failed: the default settings, nothing else.
core::StartupData default_startup_data(const Ports& ports);

}  // namespace qm::shell
