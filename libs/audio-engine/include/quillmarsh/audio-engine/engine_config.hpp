#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <quillmarsh/effects/effect_registry.hpp>

namespace qm::engine {

// What start_engine needs; the defaults are the values the audio host starts with.
struct EngineConfig {
    std::chrono::nanoseconds collector_interval = std::chrono::milliseconds(50);
    // The effect kinds lanes are built from; null knows no kind, so every lane passes the dry
    // signal.
    std::shared_ptr<const effects::EffectRegistry> registry = nullptr;
    std::size_t command_capacity = 1024;   // entries of the command ring
    std::size_t event_capacity = 256;      // entries of the event ring
    std::size_t collector_capacity = 256;  // entries of the collector ring
    float sample_rate = 48000.0f;          // device rate of the initial stream format
    std::uint32_t callback_frames = 256;   // device callback size of the initial stream format
};

}  // namespace qm::engine
