#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qm::audio {

// Whether a thread of this process carries `name`, as /proc shows it.
//   EXPECT_TRUE(thread_named("qm-audio-host"));
inline bool thread_named(std::string_view name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

}  // namespace qm::audio
