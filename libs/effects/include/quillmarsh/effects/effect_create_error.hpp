#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include <quillmarsh/audio-core/audio_core_error.hpp>

namespace qm::effects {

// Why the registry could not create an effect.
struct EffectCreateError {
    // The factory's preparation failed.
    struct Prepare {
        audio::AudioCoreError error;
    };
    // The limit of live asynchronous effects was reached; the factory was not called.
    struct TooManyAsyncLanes {
        std::size_t count = 0;
    };

    std::variant<Prepare, TooManyAsyncLanes> kind;

    // "prepare failed: {}" or "at most {} async lanes may exist at once".
    std::string message() const;
};

}  // namespace qm::effects
