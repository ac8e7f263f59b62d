/*
 * Draws settings from a seeded Mersenne Twister, so that a run can be repeated from its seed. One
 * call of next() fills the whole structure through small helpers that share a single engine, so
 * adding, dropping or moving a draw changes the values that follow for the same seed.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/domain/settings.hpp>

namespace qm::platform::test {

// Settings with every field drawn at random, limits ignored: texts with quotes, apostrophes,
// backslashes, control characters and non-ASCII letters, device keys with such names, floats
// of every kind (nan and infinities too), profile keys that need quoting.
class RandomSettings {
  public:
    explicit RandomSettings(std::uint32_t seed) : rng_(seed) {}

    domain::Settings next() {
        domain::Settings s;
        s.schema_version = pick(4) == 0 ? static_cast<std::uint32_t>(rng_()) : 1u;
        s.theme = static_cast<domain::Theme>(pick(3));
        s.reduce_motion = pick(2) == 1;
        s.audio.input_device = device();
        s.audio.main_output_device = device();
        s.audio.preview_output_device = device();
        s.audio.activation_sound_volume = number(-0.5f, 1.5f);
        // Half the draws mix; for the others the cast keeps the low 16 bits, so channel numbers
        // run from 0 to 65535.
        s.audio.input_channel =
            pick(2) == 0 ? domain::InputChannel::mix()
                         : domain::InputChannel::channel(static_cast<std::uint16_t>(rng_()));
        s.audio.input_gain_db = number(-20.0f, 30.0f);
        s.streaming.setup = static_cast<domain::StreamSetup>(pick(3));
        s.streaming.obs_host = pick(3) == 0 ? "localhost" : text();
        s.streaming.obs_port = static_cast<std::uint16_t>(pick(3) == 0 ? 0 : rng_());
        const unsigned profiles = pick(5);
        for (unsigned i = 0; i < profiles; ++i) {
            // A key drawn twice overwrites its first entry, so fewer than `profiles` entries may
            // remain.
            s.voice_profiles[text()] = {number(0.0f, 1200.0f)};
        }
        return s;
    }

  private:
    // Both ends count: pick(3) gives 0, 1 or 2. `n` must be at least 1, as 0 - 1 would wrap to the
    // largest unsigned value.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    std::string text() {
        static constexpr const char* pieces[] = {
            "a",  "Z",  "0",  "-",  "_",    " ",      "\"",   "'",    "\\",     "\t",
            "\n", "\r", "\b", "\f", "\x01", "\x1f",   "\x7f", ".",    "=",      "[",
            "]",  "#",  "é",  "名", "🎙", "\u3000", "mic",  "''' ", "\"\"\"",
        };
        std::string out;
        const unsigned length = pick(9);
        // Whole pieces are joined, so a multi-byte letter is not cut and the text stays valid
        // UTF-8, which the writer insists on.
        for (unsigned i = 0; i < length; ++i) {
            out += pieces[pick(std::size(pieces))];
        }
        return out;
    }

    std::string device() {
        switch (pick(4)) {
            case 0:
                return "default";
            case 1:
                return text();
            default:
                return domain::device_key_to_setting({text(), text(), text()});
        }
    }

    // `lo` and `hi` bind the default branch alone, which half of the draws take; the numbered
    // cases ignore them.
    float number(float lo, float hi) {
        switch (pick(8)) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return pick(2) == 0 ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
            case 2: {
                // Any finite bit pattern: tiny, huge and subnormal values.
                float f;
                // Patterns with all exponent bits set, 1 in 256, are nan or infinity and are drawn
                // again.
                do {
                    f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
                } while (!std::isfinite(f));
                return f;
            }
            case 3:
                // The cast to int comes before the subtraction, since unsigned 0 - 1000 would
                // wrap; the result is a whole number from -1000 to 999.
                return static_cast<float>(static_cast<int>(pick(2000)) - 1000);
            default:
                return std::uniform_real_distribution<float>(lo, hi)(rng_);
        }
    }

    std::mt19937 rng_;
};

}  // namespace qm::platform::test
