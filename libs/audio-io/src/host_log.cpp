/*
 * Builds one log line and gives it either to the caller's sink or to standard error, never to
 * both.
 */
#include "host_log.hpp"

#include <cstdio>

namespace qm::audio {

void write_log(const HostLogSink& log, HostLogLine::Level level, std::string message,
               std::vector<std::pair<std::string, std::string>> fields) {
    HostLogLine line{level, std::move(message), std::move(fields)};
    if (log) {
        log(line);
        return;
    }
    std::string text = line.message;
    for (const auto& [name, value] : line.fields) {
        text += " " + name + "=" + value;
    }
    // Indexed by the level's number, so the order must follow HostLogLine::Level.
    static constexpr const char* kLevels[] = {"INFO", "WARN", "ERROR"};
    std::fprintf(stderr, "%s audio host: %s\n", kLevels[static_cast<int>(level)], text.c_str());
}

}  // namespace qm::audio
