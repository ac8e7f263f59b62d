#pragma once

#include <filesystem>
#include <variant>
#include <vector>

#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/shell/messages.hpp>

namespace qm::shell::testing {

// The application's folders below one private root.
//   auto ports = wire(app_paths_in(dir.path()), nullptr, options);
inline platform::AppPaths app_paths_in(const std::filesystem::path& root) {
    return platform::AppPaths{.config_dir = root / "config",
                              .data_dir = root / "data",
                              .cache_dir = root / "cache",
                              .logs_dir = root / "data" / "logs"};
}

// The first core message of type M among those the application received; null when none.
//   sim.wait_until([&] { return find_core_message<msg::TwitchUserLoaded>(sim.received()); });
template <class M>
const M* find_core_message(const std::vector<Message>& received) {
    for (const Message& m : received) {
        if (const auto* core = std::get_if<message::Core>(&m); core != nullptr && core->boxed) {
            if (const auto* found = std::get_if<M>(core->boxed.get())) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace qm::shell::testing
