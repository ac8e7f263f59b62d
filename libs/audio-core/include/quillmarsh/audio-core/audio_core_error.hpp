/*
 * Holds the reason for a failed prepare as a variant, so a caller can branch on the alternative or
 * ask for a text.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qm::audio {

struct UnsupportedSampleRate {
    float rate = 0.0f;
};
struct UnsupportedBlockSize {
    std::uint64_t size = 0;
    std::uint64_t max = 0;
};
struct InvalidConfiguration {
    std::string message;
};
struct ResourceUnavailable {
    std::string message;
};
struct LatencyBudgetExceeded {
    float needs_ms = 0.0f;
    float budget_ms = 0.0f;
};

// Why an effect could not be prepared.
struct AudioCoreError {
    using Kind = std::variant<UnsupportedSampleRate, UnsupportedBlockSize, InvalidConfiguration,
                              ResourceUnavailable, LatencyBudgetExceeded>;

    // Converts implicitly from each alternative, so code can hand over the plain struct. The
    // constraint keeps copies of AudioCoreError itself away from this template.
    template <class T>
    requires std::is_constructible_v<Kind, T&&> AudioCoreError(T&& kind)
        : kind(std::forward<T>(kind)) {}

    std::string message() const;

    Kind kind;
};

}  // namespace qm::audio
