#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

#include <soxr.h>

#include <quillmarsh/audio-core/fixed_ratio_resampler.hpp>

namespace qm::audio {
namespace {

using Wide = unsigned __int128;

// How long the emission pattern of the filter is watched to learn the delay it needs. The
// pattern follows the filter's block structure against the ratio; scanning every device rate
// from 8 to 192 kHz to and from 48 kHz for two minutes, the worst lag was last reached after
// 3.6 s (11,025 Hz to 48 kHz) and everywhere else within a second. Eight seconds leaves room.
std::uint64_t calibration_length(std::uint32_t input_rate) {
    return std::max<std::uint64_t>(std::uint64_t{input_rate} * 8, 8192);
}

// How long a new filter runs in real chunks so that its internal queues reach full size.
std::uint64_t warm_up_length(std::uint32_t input_rate) {
    return std::max<std::uint64_t>(input_rate, 8192) / 4;
}

// The low-quality recipe with the smallest transform blocks: its pass band covers speech
// comfortably and its block-wise emission adds only a few milliseconds of delay.
soxr* make_filter(std::uint32_t input_rate, std::uint32_t output_rate, std::string& error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    soxr_error_t failure = nullptr;
    soxr* handle = soxr_create(input_rate, output_rate, 1, &failure, &io, &quality, &runtime);
    if (failure != nullptr || handle == nullptr) {
        error = failure != nullptr ? failure : "cannot create the resampler";
        if (handle != nullptr) {
            soxr_delete(handle);
        }
        return nullptr;
    }
    return handle;
}

// Feeds silence one sample at a time and returns the most output samples the filter ever held
// back behind the ideal output count. The emission depends only on how much input went in, not on
// how it was split into calls, so this worst case holds for any later chunking.
std::expected<std::uint64_t, std::string> calibrate(soxr* handle, std::uint64_t ratio_in,
                                                    std::uint64_t ratio_out, std::uint64_t length) {
    std::vector<float> landing(16384);
    const float zero = 0.0f;
    std::uint64_t emitted_total = 0;
    std::uint64_t worst_lag = 0;
    for (std::uint64_t n = 1; n <= length; ++n) {
        std::size_t used = 0;
        std::size_t emitted = 0;
        if (soxr_process(handle, &zero, 1, &used, landing.data(), landing.size(), &emitted) !=
                nullptr ||
            used != 1) {
            return std::unexpected("the resampler refused its calibration input");
        }
        emitted_total += emitted;
        const auto ideal = static_cast<std::uint64_t>(Wide{n} * ratio_out / ratio_in);
        if (ideal > emitted_total) {
            worst_lag = std::max(worst_lag, ideal - emitted_total);
        }
    }
    return worst_lag;
}

// The delay depends only on the pair of rates, and learning it takes a while, so each pair is
// measured once per process.
std::expected<std::uint64_t, std::string> measured_delay(std::uint32_t input_rate,
                                                         std::uint32_t output_rate,
                                                         std::uint64_t ratio_in,
                                                         std::uint64_t ratio_out) {
    static std::mutex mutex;
    static std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> delays;
    const std::lock_guard lock(mutex);
    const auto known = delays.find({input_rate, output_rate});
    if (known != delays.end()) {
        return known->second;
    }
    std::string error;
    const std::unique_ptr<soxr, void (*)(soxr*)> handle(make_filter(input_rate, output_rate, error),
                                                        [](soxr* h) { soxr_delete(h); });
    if (!handle) {
        return std::unexpected(std::move(error));
    }
    const auto worst_lag =
        calibrate(handle.get(), ratio_in, ratio_out, calibration_length(input_rate));
    if (worst_lag) {
        delays.emplace(std::pair{input_rate, output_rate}, *worst_lag);
    }
    return worst_lag;
}

}  // namespace

void FixedRatioResampler::SoxrDeleter::operator()(soxr* handle) const noexcept {
    soxr_delete(handle);
}

FixedRatioResampler::FixedRatioResampler(FixedRatioResampler&&) noexcept = default;
FixedRatioResampler& FixedRatioResampler::operator=(FixedRatioResampler&&) noexcept = default;
FixedRatioResampler::~FixedRatioResampler() = default;

std::expected<FixedRatioResampler, std::string> FixedRatioResampler::create(
    std::uint32_t input_rate, std::uint32_t output_rate, std::size_t chunk, Fixed fixed) {
    if (input_rate == 0 || output_rate == 0) {
        return std::unexpected("sample rates must be positive");
    }
    if (chunk == 0) {
        return std::unexpected("the chunk must hold at least one sample");
    }
    FixedRatioResampler r;
    const std::uint64_t common = std::gcd(input_rate, output_rate);
    r.ratio_in_ = input_rate / common;
    r.ratio_out_ = output_rate / common;
    r.chunk_ = chunk;
    r.fixed_ = fixed;
    const auto ceil_div = [](Wide a, std::uint64_t b) {
        return static_cast<std::size_t>((a + b - 1) / b);
    };
    if (fixed == Fixed::Output) {
        r.input_max_ = ceil_div(Wide{chunk} * r.ratio_in_, r.ratio_out_);
        r.output_max_ = chunk;
    } else {
        r.input_max_ = chunk;
        r.output_max_ = ceil_div(Wide{chunk} * r.ratio_out_, r.ratio_in_);
    }

    std::string error;
    r.handle_.reset(make_filter(input_rate, output_rate, error));
    if (!r.handle_) {
        return std::unexpected(std::move(error));
    }
    const auto delay = measured_delay(input_rate, output_rate, r.ratio_in_, r.ratio_out_);
    if (!delay) {
        return std::unexpected(delay.error());
    }
    if (*delay > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("the resampler delay does not fit 32 bits");
    }
    r.delay_ = static_cast<std::uint32_t>(*delay);

    // Everything emitted and not yet handed out stays below delay + one chunk's output (see
    // feed), plus a little for the filter's rounding.
    const std::size_t slack = 64 + ceil_div(Wide{r.ratio_out_}, r.ratio_in_);
    r.pending_.assign(r.delay_ + r.output_max_ + slack, 0.0f);
    r.zeros_.assign(r.input_max_, 0.0f);
    r.reset();
    // The filter grows its internal queues on first use; run a while in real chunks so that
    // later calls find them at full size.
    std::vector<float> scratch(r.output_max_);
    for (std::uint64_t warmed = 0; warmed < warm_up_length(input_rate);) {
        const std::size_t take = r.input_frames_next();
        if (!r.process(std::span(r.zeros_).first(take), scratch)) {
            return std::unexpected("the resampler failed while warming up");
        }
        warmed += std::max<std::size_t>(take, 1);
    }
    r.reset();
    return r;
}

std::uint64_t FixedRatioResampler::inputs_for(std::uint64_t outputs) const noexcept {
    return static_cast<std::uint64_t>((Wide{outputs} * ratio_in_ + ratio_out_ - 1) / ratio_out_);
}

std::uint64_t FixedRatioResampler::outputs_for(std::uint64_t inputs) const noexcept {
    return static_cast<std::uint64_t>(Wide{inputs} * ratio_out_ / ratio_in_);
}

std::size_t FixedRatioResampler::input_frames_next() const noexcept {
    if (fixed_ == Fixed::Input) {
        return chunk_;
    }
    return static_cast<std::size_t>(inputs_for(produced_ + chunk_) - consumed_);
}

std::size_t FixedRatioResampler::output_frames_next() const noexcept {
    if (fixed_ == Fixed::Output) {
        return chunk_;
    }
    return static_cast<std::size_t>(outputs_for(consumed_ + chunk_) - produced_);
}

std::size_t FixedRatioResampler::input_frames_max() const noexcept {
    return input_max_;
}

std::size_t FixedRatioResampler::output_frames_max() const noexcept {
    return output_max_;
}

void FixedRatioResampler::drop_before_start() noexcept {
    if (front_position_ < start_output_) {
        const auto drop = static_cast<std::size_t>(
            std::min<std::uint64_t>(start_output_ - front_position_, tail_ - head_));
        head_ += drop;
        front_position_ += drop;
    }
}

bool FixedRatioResampler::feed(std::span<const float> input) noexcept {
    // The filter's own output stays behind the ideal count by at most delay_ samples, and the
    // logical output taken so far is at least the ideal count of the previous call minus the
    // delay, so what waits here never exceeds delay_ + one chunk's output.
    const float none = 0.0f;
    while (true) {
        if (head_ > 0) {
            std::memmove(pending_.data(), pending_.data() + head_, (tail_ - head_) * sizeof(float));
            tail_ -= head_;
            head_ = 0;
        }
        std::size_t used = 0;
        std::size_t emitted = 0;
        if (soxr_process(handle_.get(), input.empty() ? &none : input.data(), input.size(), &used,
                         pending_.data() + tail_, pending_.size() - tail_, &emitted) != nullptr) {
            return false;
        }
        fed_ += used;
        tail_ += emitted;
        input = input.subspan(used);
        drop_before_start();
        if (input.empty()) {
            return true;
        }
        if (used == 0 && emitted == 0) {
            return false;  // no progress: the filter is stuck
        }
    }
}

std::expected<std::size_t, FixedRatioResampler::Error> FixedRatioResampler::process(
    std::span<const float> input, std::span<float> output) noexcept {
    const std::size_t take = input_frames_next();
    const std::size_t give = output_frames_next();
    if (input.size() != take) {
        return std::unexpected(Error::InputSize);
    }
    if (output.size() < give) {
        return std::unexpected(Error::OutputSize);
    }
    if (!feed(input)) {
        return std::unexpected(Error::Failed);
    }
    consumed_ += take;
    const bool at_start = front_position_ == start_output_ + produced_;
    if (!at_start || tail_ - head_ < give) {
        return std::unexpected(Error::Failed);  // the filter fell behind its measured delay
    }
    std::copy_n(pending_.data() + head_, give, output.data());
    head_ += give;
    front_position_ += give;
    produced_ += give;
    return give;
}

void FixedRatioResampler::reset() noexcept {
    // Rather than rebuilding the filter (which allocates), run silence through it until the old
    // signal has left it, and start the new stream at an input position whose output position is
    // a whole number, so timing is exactly as after creation. The old signal reaches at most one
    // filter half-length (itself below the delay) past its end.
    front_position_ += tail_ - head_;
    head_ = tail_ = 0;
    const std::uint64_t guard =
        static_cast<std::uint64_t>((Wide{2} * delay_ + 1) * ratio_in_ / ratio_out_) + 2;
    const std::uint64_t start_input = (fed_ + guard + ratio_in_ - 1) / ratio_in_ * ratio_in_;
    start_output_ = start_input / ratio_in_ * ratio_out_ - delay_;
    while (fed_ < start_input) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(start_input - fed_, zeros_.size()));
        if (!feed(std::span(zeros_).first(n))) {
            break;  // a broken filter shows up as a failure of the next process()
        }
    }
    consumed_ = 0;
    produced_ = 0;
}

}  // namespace qm::audio
