/*
 * Builds the text of a single log line, ending in a newline. An spdlog pattern formatter writes
 * the timestamp and the padded level into a buffer, and the target, message and fields are then
 * appended by hand. The formatter and the buffer belong to the calling thread, so concurrent calls
 * need no lock.
 */
#include "logging/log_line_format.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

namespace qm::platform {

namespace {

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return spdlog::level::trace;
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warn:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

LogLevel from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return LogLevel::Trace;
        case spdlog::level::debug:
            return LogLevel::Debug;
        case spdlog::level::info:
            return LogLevel::Info;
        case spdlog::level::warn:
            return LogLevel::Warn;
        // Levels that to_spdlog does not produce count as errors, so the switch covers the whole
        // spdlog range.
        default:
            return LogLevel::Error;
    }
}

// "%*": the level in capitals, right-aligned in five characters.
class PaddedLevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view name = padded_level_name(from_spdlog(msg.level));
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones the registered flag when it compiles a pattern, so a custom flag has to be
    // able to copy itself.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<PaddedLevelFlag>();
    }
};

// Lays out the timestamp and the level; the rest of the line is appended directly.
std::unique_ptr<spdlog::pattern_formatter> make_formatter() {
    // The empty end-of-line string stops spdlog from adding a newline after the level, where the
    // target still has to follow.
    auto formatter =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "");
    // The flag must be registered before set_pattern, which compiles the pattern and looks up "%*"
    // at that moment.
    formatter->add_flag<PaddedLevelFlag>('*').set_pattern("%Y-%m-%dT%T.%fZ %* ");
    return formatter;
}

void append(spdlog::memory_buf_t& out, std::string_view text) {
    out.append(text.data(), text.data() + text.size());
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::span<const LogField> fields) {
    thread_local const std::unique_ptr<spdlog::pattern_formatter> formatter = make_formatter();
    thread_local spdlog::memory_buf_t line;

    line.clear();
    // The payload and logger name stay empty because the pattern uses only the time and the level.
    const spdlog::details::log_msg msg(time, spdlog::source_loc{}, spdlog::string_view_t{},
                                       to_spdlog(level), spdlog::string_view_t{});
    formatter->format(msg, line);
    append(line, target);
    append(line, ": ");
    append(line, message);
    // Values are written exactly as given, so one with line breaks, such as the backtrace from
    // on_terminate, spans several lines.
    for (const LogField& field : fields) {
        line.push_back(' ');
        append(line, field.name);
        line.push_back('=');
        append(line, field.value);
    }
    line.push_back('\n');
    // The result is a copy; the buffer stays with the thread, and its capacity serves the next
    // call.
    return std::string(line.data(), line.size());
}

}  // namespace qm::platform
