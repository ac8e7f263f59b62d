/*
 * Turns an AudioCoreError into one line of text: message() visits the variant in kind, and the
 * Describe overload for the alternative it holds builds the string from that alternative's own
 * fields.
 */
#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/base/float_text.hpp>

namespace qm::audio {
namespace {

// std::visit must be able to call this for every alternative of kind, so a new error type needs an
// overload here too.
struct Describe {
    std::string operator()(const UnsupportedSampleRate& e) const {
        return "unsupported sample rate " + shortest_text(e.rate) + " Hz";
    }
    std::string operator()(const UnsupportedBlockSize& e) const {
        return "unsupported block size " + std::to_string(e.size) + " (maximum " +
               std::to_string(e.max) + ")";
    }
    std::string operator()(const InvalidConfiguration& e) const {
        return "invalid configuration: " + e.message;
    }
    std::string operator()(const ResourceUnavailable& e) const {
        return "resource unavailable: " + e.message;
    }
    std::string operator()(const LatencyBudgetExceeded& e) const {
        return "latency budget exceeded: needs " + shortest_text(e.needs_ms) + " ms, budget " +
               shortest_text(e.budget_ms) + " ms";
    }
};

}  // namespace

std::string AudioCoreError::message() const {
    return std::visit(Describe{}, kind);
}

}  // namespace qm::audio
