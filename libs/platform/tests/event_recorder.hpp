/*
 * Turns the warnings a component sends out into text lines that tests can compare whole. Sinks
 * made with different levels append to one shared list, so their relative order is kept.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform::test {

// Events sent to warning-shaped sinks, as "level target: message name=value …" lines.
class EventRecorder {
  public:
    // The returned sink captures a bare pointer to this recorder, which therefore has to outlive
    // the sink and its copies.
    WarningSink sink(std::string level) {
        return [this, level = std::move(level)](const Warning& w) {
            std::string line = level + " " + std::string(w.target) + ": " + std::string(w.message);
            for (const auto& field : w.fields) {
                line += " " + std::string(field.name) + "=" + field.value;
            }
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        };
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qm::platform::test
