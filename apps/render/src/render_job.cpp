/*
 * Renders one audio file through one effect, offline, with the same kind of engine and lane that
 * live sound would use. The input is mixed to mono and, if another rate is asked for, resampled; a
 * throwaway instance of the effect tells its tail, then a lane is built, activated and fed block
 * by block. The result goes to a WAV file, and the latency, tail and processing time to the
 * report. Failures travel up as texts in std::expected, and the command-line entry point turns
 * them into exit statuses.
 */
#include "render_job.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include <sndfile.h>
#include <soxr.h>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

namespace qm::render {
namespace {

using namespace std::chrono_literals;

// unique_ptr does not call its deleter on null, so a failed open never reaches sf_close.
struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

struct MonoSignal {
    std::vector<float> samples;
    float rate_hz = 0.0f;
};

// Any file libsndfile reads, every channel averaged into one.
std::expected<MonoSignal, std::string> read_mono(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file for reading, which the empty
    // braces ensure.
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // Without a handle, sf_strerror(nullptr) is the way to ask why the open failed.
        return std::unexpected("could not read " + path + ": " + sf_strerror(nullptr));
    }
    // Both values are divisors later: the channel count in the average below, the rate in
    // `resample`.
    if (info.channels < 1 || info.samplerate < 1) {
        return std::unexpected("could not read " + path + ": no audio in it");
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), info.frames);
    // Sized by the frames actually read, which can be fewer than the header announced; a negative
    // count becomes an empty signal.
    MonoSignal mono{std::vector<float>(static_cast<std::size_t>(std::max<sf_count_t>(read, 0))),
                    static_cast<float>(info.samplerate)};
    for (std::size_t i = 0; i < mono.samples.size(); ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            // Samples of one frame lie side by side: in stereo, frame 3 has its second channel at
            // 3 * 2 + 1 = 7.
            sum += interleaved[i * channels + c];
        }
        // Dividing by the channel count keeps the mix within the range of its channels: 0.5 and
        // -0.1 give 0.2, where a plain sum of two loud channels could pass 1.0.
        mono.samples[i] = sum / static_cast<float>(channels);
    }
    return mono;
}

std::expected<std::vector<float>, std::string> resample(const std::vector<float>& in,
                                                        double from_hz, double to_hz) {
    // Room for the expected length, rounded up, and 16 spare samples: 1000 samples from 44100 to
    // 48000 Hz are about 1088.4, so 1089 + 16 = 1105. The final resize cuts this to what soxr
    // delivered.
    std::vector<float> out(static_cast<std::size_t>(std::ceil(in.size() * to_hz / from_hz)) + 16);
    std::size_t done_in = 0;
    std::size_t done_out = 0;
    // Interleaved with one channel is simply a plain array, so the vectors can be passed as they
    // are.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error =
        soxr_oneshot(from_hz, to_hz, 1, in.data(), in.size(), &done_in, out.data(), out.size(),
                     &done_out, &io, &quality, nullptr);
    // soxr reports an error as a C string and success as null, so it can be tested and appended
    // directly.
    if (error) {
        return std::unexpected(std::string("could not resample: ") + error);
    }
    out.resize(done_out);
    return out;
}

std::expected<void, std::string> write_mono(const std::string& path,
                                            const std::vector<float>& samples, float rate_hz) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate_hz);
    info.channels = 1;
    // Float samples are stored without clipping, so peaks beyond 1.0 survive in the file.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        return std::unexpected("could not write " + path + ": " + sf_strerror(nullptr));
    }
    const auto frames = static_cast<sf_count_t>(samples.size());
    // A short write, as on a full disk, counts as a failure.
    if (sf_writef_float(file.get(), samples.data(), frames) != frames) {
        return std::unexpected("could not write " + path + ": " + sf_strerror(file.get()));
    }
    return {};
}

}  // namespace

std::expected<RenderReport, std::string> render_file(const RenderOptions& options) {
    auto registry =
        std::make_shared<effects::EffectRegistry>(effects::EffectRegistry::with_builtin_effects());
    // Offline there is no deadline to meet: the baby voice's frame processor runs inside the
    // callback instead of on a worker that a faster-than-real-time render would outrun. Its
    // output and latency are those of the worker.
    auto inline_host = effects::BabyFactory::kHostSettings;
    // Changes a local copy; the factory's shared defaults stay as they are. The factory is
    // registered before the lookup and before the engine receives the registry, so the probe and
    // the lane draw on the same set.
    inline_host.run_inline = 1;
    registry->register_factory(std::make_unique<effects::BabyFactory>(inline_host));
    const effects::EffectFactory* factory = registry->find(options.effect);
    if (factory == nullptr) {
        std::string known;
        for (const auto& f : registry->factories()) {
            known += (known.empty() ? "" : ", ") + std::string(f->id());
        }
        return std::unexpected("unknown effect id \"" + options.effect + "\" (known: " + known +
                               ")");
    }

    auto input = read_mono(options.input_path);
    if (!input) {
        return std::unexpected(input.error());
    }
    // Without a requested rate the file's own is kept. The exact comparison below then finds equal
    // values and skips the resampler.
    const float rate = options.rate_hz.value_or(input->rate_hz);
    if (rate != input->rate_hz) {
        auto resampled = resample(input->samples, input->rate_hz, rate);
        if (!resampled) {
            return std::unexpected(resampled.error());
        }
        input->samples = std::move(*resampled);
    }

    // The tail is the effect's own; the engine reports only the lane's latency.
    auto probe = factory->create(
        options.settings, {.max_block = engine::kMaxSubBlock,
                           .sample_rate = rate,
                           .callback_frames = static_cast<std::uint32_t>(options.block_frames)});
    // The probe is prepared with the same rate and callback size as the engine below, so that its
    // tail fits the lane's effect.
    if (!probe) {
        return std::unexpected("the effect could not be prepared: " + probe.error().message());
    }
    RenderReport report{.tail_samples = (*probe)->tail(), .rate_hz = rate};
    // The arrow reaches the smart pointer inside the expected, so this frees the effect itself;
    // its tail had to be read first.
    probe->reset();  // the lane builds its own

    auto started =
        engine::start_engine({.registry = registry,
                              .sample_rate = rate,
                              .callback_frames = static_cast<std::uint32_t>(options.block_frames)});
    if (!started) {
        return std::unexpected(std::string("the engine could not start"));
    }
    // Both references point into `started`, which therefore has to live until rendering is done.
    engine::Engine& eng = started->engine;
    engine::EngineHandle& handle = started->handle;
    const engine::LaneId lane{1};
    // This only requests the lane. Whether it could be built arrives separately, through the build
    // result below.
    if (auto sent = handle.set_lane(lane, {options.effect, options.settings}); !sent) {
        return std::unexpected("the lane could not be requested: " + sent.error().message());
    }
    // Waits at most 30 seconds, so a build that never reports ends in an error rather than a hang.
    const auto result = handle.recv_build_result(30s);
    if (!result) {
        return std::unexpected(std::string("the lane was not built in time"));
    }
    if (const auto* failed = std::get_if<engine::BuildResult::Failed>(&result->kind)) {
        return std::unexpected("the lane could not be built: " + failed->error.message());
    }
    // Failure was handled above, so Built is expected here; std::get throws on any other
    // alternative.
    report.latency_samples = std::get<engine::BuildResult::Built>(result->kind).latency;
    // Sent before the first block is rendered, so the command is already waiting when the loop
    // starts.
    if (auto sent = handle.send(engine::SetActiveLane{engine::When::now(), lane, 1}); !sent) {
        return std::unexpected("the lane could not be activated: " + sent.error().message());
    }

    // The input, then silence while the latency and the tail play out.
    std::vector<float> source = std::move(input->samples);
    // Without the added silence the end of the effect's sound would be cut off. An input of 48000
    // samples with a latency of 480 and a tail of 960 gives 49440 frames. The latency is not
    // trimmed from the start of the output.
    source.resize(source.size() + report.latency_samples + report.tail_samples, 0.0f);
    std::vector<float> main(source.size());
    // The engine fills a preview as well; it is not kept, so one block's room is reused
    // throughout.
    std::vector<float> preview(options.block_frames);
    std::chrono::steady_clock::duration busy{};
    // `block_frames` must be above zero, since the loop advances by it.
    for (std::size_t at = 0; at < source.size(); at += options.block_frames) {
        // The last block may be shorter: 1000 samples in blocks of 256 go out as 256, 256, 256 and
        // 232.
        const std::size_t n = std::min(options.block_frames, source.size() - at);
        // Only the render call lies between the two clock readings, so file access, resampling and
        // the lane's build do not count.
        const auto begin = std::chrono::steady_clock::now();
        eng.render(std::span<const float>(source).subspan(at, n),
                   std::span<float>(main).subspan(at, n), std::span<float>(preview).first(n));
        busy += std::chrono::steady_clock::now() - begin;
    }
    report.frames_written = main.size();
    // The check avoids dividing by zero when there was nothing to render. As an example, 4.8 ms
    // for 48000 samples is 100 ns per sample.
    report.ns_per_sample = main.empty() ? 0.0
                                        : std::chrono::duration<double, std::nano>(busy).count() /
                                              static_cast<double>(main.size());
    if (auto written = write_mono(options.output_path, main, rate); !written) {
        return std::unexpected(written.error());
    }
    return report;
}

int render_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Skips the program's name. The minimum keeps the range valid for an argc of 0, where it is
    // empty; with 3 it holds the last two arguments.
    std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    const auto options = parse_render_args(args);
    if (!options) {
        err << "quillmarsh-render: " << options.error() << "\n" << kUsage << "\n";
        // Status 2 marks a wrong command line and comes with the usage text; a render that fails
        // gives 1.
        return 2;
    }
    const auto report = render_file(*options);
    if (!report) {
        err << "quillmarsh-render: " << report.error() << "\n";
        return 1;
    }
    out << "latency: " << report->latency_samples << " samples\n"
        << "tail: " << report->tail_samples << " samples\n"
        << "processing: " << report->ns_per_sample << " ns per sample\n"
        << "wrote " << report->frames_written << " frames at " << report->rate_hz << " Hz to "
        << options->output_path << "\n";
    return 0;
}

}  // namespace qm::render
