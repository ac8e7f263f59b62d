#pragma once

#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/audio-io/audio_host.hpp>

namespace qm::audio {

// Hands one line to the program's logger, or writes it to standard error when there is none.
// Never called on an audio thread.
void write_log(const HostLogSink& log, HostLogLine::Level level, std::string message,
               std::vector<std::pair<std::string, std::string>> fields = {});

}  // namespace qm::audio
