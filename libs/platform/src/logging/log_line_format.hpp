#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <quillmarsh/platform/log_filter.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// One log line: "2026-12-16T09:30:00.123456Z  WARN target: message name=value\n". The timestamp
// and level are laid out by an spdlog pattern formatter in UTC; each thread keeps its own copy of
// the formatter, because a formatter caches the broken-down time of its last call.
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::span<const LogField> fields);

}  // namespace qm::platform
