/*
 * Decides which log events pass, from a comma-separated text such as "info,audio=debug".
 * LogFilter::parse turns the text into directives, each a target prefix with a minimum level, and
 * orders them so that the first match is the right one. LogFilter::enabled then walks that list
 * and lets the first covering directive decide. The ordering done in parse is what makes this
 * simple walk correct.
 */
#include <algorithm>
#include <array>

#include <quillmarsh/base/ascii_text.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/platform/log_filter.hpp>

namespace qm::platform {

namespace {

// One above the highest level, so no event's rank reaches it.
constexpr int off_level = static_cast<int>(LogLevel::Error) + 1;

std::string_view trim_ascii_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The index in the table is the level's rank, so the order here must follow the values of
// LogLevel, with "off" landing on off_level.
std::optional<int> parse_level(std::string_view name) {
    static constexpr std::array<std::string_view, 6> names = {"trace", "debug", "info",
                                                              "warn",  "error", "off"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equals_ignoring_ascii_case(name, names[i])) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// Matches whole path segments: "audio" covers "audio" and "audio::input" but not "audio_file". An
// empty directive target covers everything.
bool covers(std::string_view directive_target, std::string_view target) {
    if (directive_target.empty()) {
        return true;
    }
    if (!target.starts_with(directive_target)) {
        return false;
    }
    const std::string_view rest = target.substr(directive_target.size());
    return rest.empty() || rest.starts_with("::");
}

}  // namespace

// Each name is five characters wide, which keeps the text after it aligned in the log.
std::string_view padded_level_name(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::Trace:
            return "TRACE";
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return " INFO";
        case LogLevel::Warn:
            return " WARN";
        case LogLevel::Error:
            return "ERROR";
    }
    return "ERROR";
}

// Blank entries are skipped, but a single bad one rejects the whole text: an unknown level name,
// or an "=" with nothing before it. An entry without "=" is a level for all targets, so a bare
// target name is an error.
std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter filter;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = trim_ascii_spaces(text.substr(0, comma));
        if (!entry.empty()) {
            const std::size_t equals = entry.find('=');
            std::string_view target;
            std::string_view level_name = entry;
            if (equals != std::string_view::npos) {
                target = trim_ascii_spaces(entry.substr(0, equals));
                level_name = trim_ascii_spaces(entry.substr(equals + 1));
                if (target.empty()) {
                    return std::nullopt;
                }
            }
            const auto level = parse_level(level_name);
            if (!level) {
                return std::nullopt;
            }
            filter.directives_.push_back({std::string(target), *level});
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    // Later directives for the same target replace earlier ones; the longest target decides.
    std::ranges::reverse(filter.directives_);
    // Stability preserves the reversed order among equal lengths. For "a=info,a=debug" the list
    // becomes debug, info, and enabled stops at debug.
    std::ranges::stable_sort(filter.directives_, [](const Directive& a, const Directive& b) {
        return a.target.size() > b.target.size();
    });
    // The smallest minimum lets enabled turn down low-ranking events without comparing targets.
    for (const Directive& d : filter.directives_) {
        filter.lowest_min_level_ = std::min(filter.lowest_min_level_, d.min_level);
    }
    return filter;
}

LogFilter LogFilter::info() {
    return *parse("info");
}

// An unset variable, invalid UTF-8 and text that does not parse all fall back to the info filter,
// so a mistyped value does not stop start-up.
LogFilter LogFilter::from_environment(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) {
        return info();
    }
    if (auto filter = parse(*value)) {
        return std::move(*filter);
    }
    return info();
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const noexcept {
    const int rank = static_cast<int>(level);
    if (rank < lowest_min_level_) {
        return false;
    }
    // The longest covering target wins even when it is stricter: with "debug,audio=error" a
    // warning from "audio::input" is refused although the general level would allow it.
    for (const Directive& d : directives_) {
        if (covers(d.target, target)) {
            return d.min_level < off_level && rank >= d.min_level;
        }
    }
    return false;
}

}  // namespace qm::platform
