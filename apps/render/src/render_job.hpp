#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>

#include "render_options.hpp"

namespace qm::render {

// What a finished render reports.
struct RenderReport {
    std::uint32_t latency_samples = 0;  // of the built lane
    std::uint32_t tail_samples = 0;     // of the effect
    double ns_per_sample = 0.0;         // wall time of the render calls per output sample
    std::size_t frames_written = 0;
    float rate_hz = 0.0f;
};

// Reads the input (mixed to mono, resampled to the chosen rate), runs it through the effect on a
// lane of a real engine that is heard from the first sample, followed by latency and tail in
// silence, and writes the main output as a mono 32-bit float WAV file.
std::expected<RenderReport, std::string> render_file(const RenderOptions& options);

// The whole tool: parses the arguments, renders, prints the report to `out` or the error and
// usage to `err`. Returns the process exit code (0 success, 2 bad arguments, 1 failure).
int render_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace qm::render
