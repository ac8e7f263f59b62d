#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

namespace qm::audio {

// Status shared by an asynchronous effect host, its worker thread and the application. Counters
// are raised by atomic additions; every other field has a single writer and is read without a
// lock. 32-bit floats travel as their bit patterns.
struct AsyncStatus {
    // Values of `state`.
    static constexpr std::uint8_t kNormal = 0;
    static constexpr std::uint8_t kPreparing = 1;
    static constexpr std::uint8_t kStarting = 2;  // starting or recovering
    static constexpr std::uint8_t kLagging = 3;
    static constexpr std::uint8_t kFailed = 4;

    std::atomic<std::uint64_t> missing_samples{0};    // audio thread
    std::atomic<std::uint64_t> input_overflow{0};     // audio thread
    std::atomic<std::uint64_t> output_overflow{0};    // worker
    std::atomic<std::uint32_t> latency{0};            // prepare: total latency in device samples
    std::atomic<std::uint32_t> frame_time_p99_us{0};  // worker
    std::atomic<std::uint8_t> state{kPreparing};      // host
    std::atomic<bool> over_budget{false};             // worker

    float median_f0_hz() const noexcept {
        return std::bit_cast<float>(median_f0_bits_.load(std::memory_order_relaxed));
    }
    // NaN while the speaker's pitch is unknown.
    void set_median_f0_hz(float hz) noexcept {
        median_f0_bits_.store(std::bit_cast<std::uint32_t>(hz), std::memory_order_relaxed);
    }

  private:
    std::atomic<std::uint32_t> median_f0_bits_{
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN())};
};

}  // namespace qm::audio
