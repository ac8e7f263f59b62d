// Sound files are decoded by libsndfile through its virtual I/O (the bytes never touch the file
// system) and resampled with the adaptive windowed-sinc resampler held at a fixed ratio.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <sndfile.h>

#include <quillmarsh/audio-io/sound_loading.hpp>

#include "adaptive_resampler.hpp"

namespace qm::audio {

std::string to_string(const SoundError& error) {
    struct Visitor {
        std::string operator()(const SoundDecodeError& e) const {
            return "unsupported or corrupt audio: " + e.message;
        }
        std::string operator()(const SoundNoAudio&) const { return "no audio"; }
        std::string operator()(const SoundResampleError& e) const {
            return "resampler: " + e.message;
        }
    };
    return std::visit(Visitor{}, error);
}

namespace {

// A seekable in-memory file for libsndfile.
struct MemoryFile {
    std::vector<std::byte> bytes;
    // Stays within 0 and bytes.size(): a seek outside is refused and a read advances only by what
    // it copied.
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// Any whence other than SEEK_CUR and SEEK_END counts from the start. A target equal to the size is
// accepted, as end of file; one outside the data returns −1 and leaves the position as it was.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = size;
    }
    const sf_count_t target = base + offset;
    if (target < 0 || target > size) {
        return -1;
    }
    file->position = target;
    return target;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    // Cuts the request to what is left: with 100 bytes, position 90 and a count of 16, 10 bytes
    // are copied. At the end the result is 0, and a negative count is treated as 0.
    const sf_count_t n =
        std::clamp<sf_count_t>(size - file->position, 0, std::max<sf_count_t>(count, 0));
    if (n > 0) {
        std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    }
    file->position += n;
    return n;
}

// The file is opened for reading only; the callback fills its place in the table and reports
// nothing written.
sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

}  // namespace

std::expected<DecodedSound, SoundError> decode_audio_bytes(std::span<const std::byte> bytes) {
    // Declared before the file handle and so destroyed after it: libsndfile keeps a pointer to
    // this object until sf_close has run.
    MemoryFile memory{{bytes.begin(), bytes.end()}, 0};
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        // With no handle after a failed open, a null argument asks libsndfile for the error of
        // that open.
        return std::unexpected(SoundDecodeError{sf_strerror(nullptr)});
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        return std::unexpected(SoundNoAudio{});
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    constexpr std::size_t kFramesPerRead = 4096;
    std::vector<float> interleaved(kFramesPerRead * channels);
    DecodedSound sound;
    sound.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    for (;;) {
        // Counts frames, not samples: one read fills up to 4096 × channels floats.
        const sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), kFramesPerRead);
        if (frames <= 0) {
            break;
        }
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
                sum += interleaved[static_cast<std::size_t>(f) * channels + c];
            }
            // The mean of the channels, not their sum, keeps the mono signal within the range of
            // its sources: 0.5 and 0.25 give 0.375.
            sound.samples.push_back(sum / static_cast<float>(channels));
        }
    }
    // Tested before the plain empty case so that a file that fails at once reports the decoder's
    // message. An error after some samples were read keeps those samples.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR && sound.samples.empty()) {
        return std::unexpected(SoundDecodeError{sf_strerror(file.get())});
    }
    if (sound.samples.empty()) {
        return std::unexpected(SoundNoAudio{});
    }
    return sound;
}

std::expected<std::shared_ptr<const std::vector<float>>, SoundError> load_sound(
    std::span<const std::byte> bytes, std::uint32_t target_rate_hz) {
    auto decoded = decode_audio_bytes(bytes);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    // A target rate of 0 keeps the sound's own rate. Equal rates also skip the resampler, so the
    // samples pass through unchanged.
    if (target_rate_hz == 0 || target_rate_hz == decoded->sample_rate) {
        return std::make_shared<const std::vector<float>>(std::move(decoded->samples));
    }
    const double ratio =
        static_cast<double>(target_rate_hz) / static_cast<double>(decoded->sample_rate);
    constexpr std::size_t kBlock = 1024;  // output frames per step
    // Offline, so the kernel may be long: flat to 0.95 of the lower Nyquist frequency.
    auto resampler = AdaptiveResampler::create({.nominal_ratio = ratio,
                                                .max_relative_ratio = 1.0,
                                                .steering = 0.0,
                                                .max_output_frames = kBlock,
                                                .passband = 0.95,
                                                .stopband_attenuation_db = 100.0,
                                                .oversampling = 256});
    if (!resampler) {
        return std::unexpected(SoundResampleError{resampler.error()});
    }
    const std::vector<float>& input = decoded->samples;
    // ceil(n · target / source) in integers: in floating point 44100 · (48000 / 44100) rounds up
    // to one sample too many.
    const std::uint64_t source_rate = decoded->sample_rate;
    // Adding source_rate − 1 before dividing rounds up: 3 samples from 44100 to 48000 give (144000
    // + 44099) / 44100 = 4.
    const auto wanted = static_cast<std::size_t>(
        (std::uint64_t{input.size()} * target_rate_hz + source_rate - 1) / source_rate);
    // The output lags the input by the resampler's delay: those first outputs are cut.
    const auto delay =
        static_cast<std::size_t>(std::llround(resampler->delay_input_frames() * ratio));
    std::vector<float> output;
    // The loop adds whole blocks and passes its goal by less than one block, so this capacity is
    // enough without reallocation.
    output.reserve(wanted + delay + kBlock);
    std::vector<float> feed(resampler->max_input_frames());
    std::vector<float> block(kBlock);
    std::size_t consumed = 0;
    // Runs until the cut start and the wanted samples are both covered: wanted 2000 and delay 100
    // take three blocks, 3072 frames.
    while (output.size() < wanted + delay) {
        // Asked anew for each block, because the count need not be constant: at 44100 to 48000,
        // 1024 output frames correspond to 940.8 input frames.
        const std::size_t need = resampler->input_frames_needed();
        const std::size_t available = input.size() - std::min(consumed, input.size());
        const std::size_t take = std::min(need, available);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(consumed), take, feed.begin());
        // Past the end of the sound the resampler is fed zeros, which push out the tail still held
        // back by its delay. The feed buffer is reused, so without this the previous block's
        // samples would be heard again.
        std::fill(feed.begin() + static_cast<std::ptrdiff_t>(take),
                  feed.begin() + static_cast<std::ptrdiff_t>(need), 0.0f);
        consumed += take;
        if (auto done = resampler->process({feed.data(), need}, block); !done) {
            return std::unexpected(SoundResampleError{std::string(done.error())});
        }
        output.insert(output.end(), block.begin(), block.end());
    }
    // The delay is cut from the front first, then the surplus from the back. Trimming to the
    // wanted length first would lose the last `delay` samples of the sound. At least wanted +
    // delay samples exist here, so the resize never pads.
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(delay));
    output.resize(wanted);
    return std::make_shared<const std::vector<float>>(std::move(output));
}

}  // namespace qm::audio
