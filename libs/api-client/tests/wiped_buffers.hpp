#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <quillmarsh/base/secret_string.hpp>

namespace qm::api::testing {

// Collects a copy of every buffer a secret wipes while it lives (the observer is global: one
// collector at a time).
//   WipedBuffers wiped;
//   { SecretString s("token"); }
//   EXPECT_EQ(wiped.buffers.size(), 1u);
struct WipedBuffers {
    WipedBuffers() {
        current() = this;
        qm::set_secret_wipe_observer_for_testing(&record);
    }
    ~WipedBuffers() {
        qm::set_secret_wipe_observer_for_testing(nullptr);
        current() = nullptr;
    }
    WipedBuffers(const WipedBuffers&) = delete;
    WipedBuffers& operator=(const WipedBuffers&) = delete;

    std::vector<std::string> buffers;

  private:
    static WipedBuffers*& current() {
        static WipedBuffers* collector = nullptr;
        return collector;
    }
    static void record(const char* data, std::size_t size) {
        if (current() != nullptr) {
            current()->buffers.emplace_back(data, size);
        }
    }
};

}  // namespace qm::api::testing
