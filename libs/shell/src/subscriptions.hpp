#pragma once

#include <optional>

#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/runtime/subscription.hpp>

namespace qm::shell {

class App;

// The program's event sources, a pure function of the App: the 500 ms engine tick, close
// requests, the system theme, Tab traversal and the debug-overlay key always; pointer presses
// while the chat editor has unsaved edits; the 33 ms meter tick once the window is open; the
// realtime link while one is wanted, keyed by (subject, generation) so every connect restarts it.
ui::Subscription app_subscriptions(const App& app);

// The key filters, on their own for tests.
std::optional<Message> tab_navigation_filter(const ui::Event& event);
std::optional<Message> debug_overlay_filter(const ui::Event& event);

}  // namespace qm::shell
