#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace qm::engine {

// Status shared by the engine, the audio host and the application, field by field and without a
// lock: every field is a whole atomic word, written with relaxed stores by its one writer (see
// each field) and read with relaxed loads. The three timing fields are the exception: they are
// written and read together under `timing_seq` (write_timing, read_timing).
struct EngineStatus {
    static constexpr std::uint32_t kNoLane = 4294967295u;

    // Written by the main-output stage before each render.
    std::atomic<std::uint64_t> timing_seq{0};  // odd while the timing fields change
    std::atomic<std::uint64_t> timing_position{0};
    std::atomic<std::uint64_t> timing_timestamp{0};
    std::atomic<float> timing_sample_rate{0.0f};
    // Written by the audio host's clock bridges.
    std::atomic<float> drift_input_ppm{0.0f};
    std::atomic<float> drift_preview_ppm{0.0f};
    // Written by the engine when a lane activation runs or the active lane goes away.
    std::atomic<std::uint64_t> token{0};
    // Raised by atomic increment for every event lost on a full event ring.
    std::atomic<std::uint64_t> events_dropped{0};
    // Meters in dBFS, written at the end of every render call. Before the first render they
    // read silence: a device that never starts must not show a full meter and a live signal.
    std::atomic<float> input_rms_db{-std::numeric_limits<float>::infinity()};
    std::atomic<float> input_peak_db{-std::numeric_limits<float>::infinity()};
    std::atomic<float> main_peak_db{-std::numeric_limits<float>::infinity()};
    std::atomic<float> preview_peak_db{-std::numeric_limits<float>::infinity()};
    // Written by the audio host's bridges and stages.
    std::atomic<std::uint32_t> input_fill{0};
    std::atomic<std::uint32_t> preview_fill{0};
    std::atomic<std::uint32_t> xruns_input{0};
    std::atomic<std::uint32_t> xruns_main{0};
    std::atomic<std::uint32_t> xruns_preview{0};
    // The active lane, kNoLane when none.
    std::atomic<std::uint32_t> active_lane{kNoLane};
    // Set to 1 at each lost event; the application swaps it back to 0 when it looks.
    std::atomic<std::uint8_t> events_dropped_flag{0};

    static_assert(std::atomic<float>::is_always_lock_free);

    struct Timing {
        std::uint64_t position = 0;
        std::uint64_t timestamp = 0;
        float sample_rate = 0.0f;
        bool operator==(const Timing&) const = default;
    };

    // Writes the timing fields as one unit; only one thread may write them. The fields are
    // stored with release and loaded with acquire, so a reader that sees any field of a write
    // also sees the odd counter that announced it.
    void write_timing(const Timing& timing) noexcept {
        const std::uint64_t seq = timing_seq.load(std::memory_order_relaxed);
        timing_seq.store(seq + 1, std::memory_order_relaxed);
        timing_position.store(timing.position, std::memory_order_release);
        timing_timestamp.store(timing.timestamp, std::memory_order_release);
        timing_sample_rate.store(timing.sample_rate, std::memory_order_release);
        timing_seq.store(seq + 2, std::memory_order_release);
    }

    // A consistent copy of the timing fields, or nothing when every attempt met a write in
    // progress (the reader never waits for the writer).
    std::optional<Timing> read_timing(int attempts = 64) const noexcept {
        for (int i = 0; i < attempts; ++i) {
            const std::uint64_t before = timing_seq.load(std::memory_order_acquire);
            if (before % 2 != 0) {
                continue;
            }
            const Timing timing{timing_position.load(std::memory_order_acquire),
                                timing_timestamp.load(std::memory_order_acquire),
                                timing_sample_rate.load(std::memory_order_acquire)};
            if (timing_seq.load(std::memory_order_relaxed) == before) {
                return timing;
            }
        }
        return std::nullopt;
    }
};

}  // namespace qm::engine
