#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// Severity of a log event, least severe first.
enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

// The level as written in a log line, right-aligned in five characters (" WARN").
std::string_view padded_level_name(LogLevel level) noexcept;

// Which events are written: a list of directives, each a level ("info") or a target and a level
// ("quillmarsh_audio=debug"), comma-separated. A directive with a target applies to that target
// and to the targets below it ("a" covers "a::b"); the most specific directive for an event's
// target decides, and an event no directive covers is not written. Levels: trace, debug, info,
// warn, error, off (any letter case). An empty list lets nothing through.
//
//     auto filter = LogFilter::parse("info,quillmarsh_audio=debug");
//     filter->enabled(LogLevel::Debug, "quillmarsh_audio::host");  // true
class LogFilter {
  public:
    // The directives of `text`, or nothing when one of them is malformed.
    static std::optional<LogFilter> parse(std::string_view text);
    // The single directive "info".
    static LogFilter info();
    // The filter for the value of the environment variable (nothing when it is unset): "info"
    // when it is unset, not UTF-8 or holds a malformed directive; a partly valid value is not
    // used in part.
    static LogFilter from_environment(const std::optional<std::string>& value);

    // [any thread]; cheap when the level is below every directive.
    bool enabled(LogLevel level, std::string_view target) const noexcept;

  private:
    struct Directive {
        std::string target;  // empty: every target
        int min_level;       // the least severe level let through; above Error: nothing
    };

    std::vector<Directive> directives_;  // most specific (longest target) first
    int lowest_min_level_ = 1000;
};

}  // namespace qm::platform
