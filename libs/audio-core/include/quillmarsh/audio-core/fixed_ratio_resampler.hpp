#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace qm::audio {

// A one-channel resampler between two whole-number rates that works in fixed chunks: either
// every call takes exactly `chunk` input samples (FixedInput) or every call gives exactly
// `chunk` output samples (FixedOutput). The other side varies from call to call so that the
// long-run ratio is exact.
//
// The output is the input delayed by output_delay() output samples: an input sample at
// position i (counted from creation or the last reset) lands at output position
// i × output_rate / input_rate + output_delay(). The delay is the room the adapter keeps so
// that the block-wise filter behind it always has a whole chunk ready.
//
// Creation and reset do all the allocating; process() never does.
class FixedRatioResampler {
  public:
    enum class Fixed { Input, Output };
    enum class Error {
        InputSize,   // the input span does not hold exactly input_frames_next() samples
        OutputSize,  // the output span is too short for the chunk
        Failed,      // the filter refused the data or fell behind its reported delay
    };

    static std::expected<FixedRatioResampler, std::string> create(std::uint32_t input_rate,
                                                                  std::uint32_t output_rate,
                                                                  std::size_t chunk, Fixed fixed);

    FixedRatioResampler(FixedRatioResampler&&) noexcept;
    FixedRatioResampler& operator=(FixedRatioResampler&&) noexcept;
    ~FixedRatioResampler();

    // Input samples the next process() call takes.
    std::size_t input_frames_next() const noexcept;
    // Output samples the next process() call gives.
    std::size_t output_frames_next() const noexcept;
    // Bounds of the two over all calls, for sizing buffers.
    std::size_t input_frames_max() const noexcept;
    std::size_t output_frames_max() const noexcept;
    // Delay of the output behind the input, in output samples.
    std::uint32_t output_delay() const noexcept { return delay_; }

    // Converts exactly input_frames_next() samples into the front of `output`; returns how many
    // output samples were written (output_frames_next() before the call).
    std::expected<std::size_t, Error> process(std::span<const float> input,
                                              std::span<float> output) noexcept;

    // Forgets all signal: afterwards the adapter behaves as if just created.
    void reset() noexcept;

  private:
    struct SoxrDeleter {
        void operator()(soxr* handle) const noexcept;
    };

    FixedRatioResampler() = default;

    // Input samples that bring the logical output count to `outputs`.
    std::uint64_t inputs_for(std::uint64_t outputs) const noexcept;
    // Output samples the logical input count `inputs` stands for.
    std::uint64_t outputs_for(std::uint64_t inputs) const noexcept;
    // Feeds `input` to the filter and keeps what it emits from logical output 0 on.
    bool feed(std::span<const float> input) noexcept;
    void drop_before_start() noexcept;

    std::unique_ptr<soxr, SoxrDeleter> handle_;
    std::uint64_t ratio_in_ = 1;   // input_rate / gcd
    std::uint64_t ratio_out_ = 1;  // output_rate / gcd
    std::size_t chunk_ = 0;
    Fixed fixed_ = Fixed::Input;
    std::uint32_t delay_ = 0;
    std::size_t input_max_ = 0;
    std::size_t output_max_ = 0;

    // Emitted but not yet handed out: pending_[head_, tail_), the first at absolute filter
    // output position front_position_.
    std::vector<float> pending_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::uint64_t front_position_ = 0;

    std::uint64_t fed_ = 0;           // samples ever given to the filter
    std::uint64_t start_output_ = 0;  // filter output position of logical output 0
    std::uint64_t consumed_ = 0;      // logical input since reset
    std::uint64_t produced_ = 0;      // logical output since reset
    std::vector<float> zeros_;        // silence fed between generations
};

}  // namespace qm::audio
