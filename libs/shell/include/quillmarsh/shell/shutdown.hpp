#pragma once

#include <chrono>

#include <quillmarsh/shell/app.hpp>

// What the end of the GUI run leaves to do before the app and its ports are released: the core's
// deferred settings save is queued, the runtime stops (so no task reaches a released port), and
// the writers get a bounded wait for what is queued, so a last save is not lost.
//
//     const int code = ui::run_application(ui::program_of(*app), settings, std::move(boot));
//     finish_gui_run(*app);
//     app.reset();   // the audio host and the instance listener are joined here
namespace qm::shell {

inline constexpr auto writer_drain_bound = std::chrono::seconds(2);

// False (and logged) when a write did not finish within `bound`. [GUI thread, after the loop]
bool finish_gui_run(App& app, std::chrono::milliseconds bound = writer_drain_bound);

}  // namespace qm::shell
