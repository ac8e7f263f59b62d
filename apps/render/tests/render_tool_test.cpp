/*
 * Tests the render tool through render_main, with real WAV files in a temporary directory. The
 * fixture makes the directory, writes input tones and runs the tool with its two output streams
 * captured as strings; read_all loads a result for checking. Two tests render a generated signal
 * and measure the output's length, level or pitch. The third feeds bad requests and checks exit
 * code and error text.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <quillmarsh/testing/pitch_track.hpp>

#include "render_job.hpp"

namespace qm::render {
namespace {

namespace fs = std::filesystem;

// A private directory for one test, removed afterwards.
class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qm-render-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name is built from the seed and the test name, so a later run can arrive at the same
        // directory. Clearing it first keeps files of an interrupted run from being taken for this
        // run's output.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // A stereo 16-bit file: a tone on the left, silence on the right.
    std::string write_tone(const char* name, int rate, double hz, double seconds) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr);
        const auto frames = static_cast<std::size_t>(rate * seconds);
        std::vector<float> interleaved(2 * frames, 0.0f);
        for (std::size_t i = 0; i < frames; ++i) {
            // Frames are interleaved, so even indices are the left channel. The odd ones keep the
            // zero they were created with, which makes the right channel silent.
            interleaved[2 * i] =
                static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        }
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
        return path(name);
    }

    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        args.insert(args.begin(), "quillmarsh-render");
        // argv points into the strings of `args`, so `args` must not change once this is filled;
        // the program name is therefore inserted before.
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream o;
        std::ostringstream e;
        const int code = render_main(static_cast<int>(argv.size()), argv.data(), o, e);
        if (out) {
            *out = o.str();
        }
        if (err) {
            *err = e.str();
        }
        return code;
    }

    fs::path dir_;
};

std::vector<float> read_all(const std::string& file, SF_INFO& info) {
    // libsndfile expects the format field to be zero when opening for reading, so callers pass a
    // freshly zeroed SF_INFO.
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // EXPECT_NE records a failure but lets the test go on, so a null handle must not reach the
    // read or the close.
    if (f) {
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
    }
    return samples;
}

TEST_F(RenderTool, RendersAGeneratedFileThroughTheEngineWithLatencyAndTail) {
    const std::string in = write_tone("in.wav", 44100, 440.0, 0.5);
    std::string out;
    // The input is at 44100 Hz and the output at 48000 Hz, so the run also covers resampling. With
    // a block of 100 frames, the 120 samples of latency span more than one block.
    ASSERT_EQ(run({in, path("out.wav"), "--effect", "wobble", "--settings", R"({"depth": 0})",
                   "--rate", "48000", "--block", "100"},
                  &out),
              0);
    EXPECT_NE(out.find("latency: 120 samples"), std::string::npos) << out;
    EXPECT_NE(out.find("tail: 242 samples"), std::string::npos) << out;
    EXPECT_NE(out.find("ns per sample"), std::string::npos) << out;

    SF_INFO info{};
    const std::vector<float> samples = read_all(path("out.wav"), info);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    // Half a second is 22050 frames at 44100 Hz and 24000 at 48000 Hz. Latency and tail bring the
    // expected length to 24362, with two frames allowed for rounding in the resampler.
    EXPECT_NEAR(static_cast<double>(info.frames), 24000.0 + 120 + 242, 2.0);
    // The left channel's tone mixed to mono (0.4), delayed, through the engine's mix scaling.
    float peak = 0.0f;
    // The window runs from 0.1 s to about 0.42 s, well inside the tone, so neither its start nor
    // its end affects the peak.
    for (std::size_t i = 4800; i < 20000; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    // 0.8 on one channel and 0 on the other average to 0.4, and 0.4 times 0.7071 gives about
    // 0.283.
    EXPECT_NEAR(peak, 0.4f * 0.70710677f, 0.02f);
}

TEST_F(RenderTool, RendersTheBabyVoiceOffline) {
    // Syllables of a 150 Hz vowel-like tone: 250 ms on, 50 ms off.
    constexpr int kRate = 48000;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path("voice.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> voice(kRate * 2, 0.0f);
    for (std::size_t i = 0; i < voice.size(); ++i) {
        // A period is 14400 samples, 300 ms at 48000 Hz, of which the first 12000 sound. The two
        // seconds hold six whole periods and part of a seventh.
        if (i % 14400 < 12000) {
            // Adds harmonics of 150 Hz below 4000 Hz, that is k from 1 to 26 (3900 Hz), each
            // weaker in proportion to k.
            for (int k = 1; k * 150 < 4000; ++k) {
                voice[i] += static_cast<float>(
                    0.2 / k * std::sin(2.0 * std::numbers::pi * 150.0 * k * i / kRate));
            }
        }
    }
    sf_writef_float(file, voice.data(), static_cast<sf_count_t>(voice.size()));
    sf_close(file);

    std::string out;
    // Without --rate the output keeps the input's 48000 Hz, which is why the pitch tracker below
    // can be given kRate.
    ASSERT_EQ(run({path("voice.wav"), path("baby.wav"), "--effect", "baby"}, &out), 0);
    SF_INFO read_info{};
    const std::vector<float> samples = read_all(path("baby.wav"), read_info);
    const auto frames = qm::testing::yin_pitch_track(samples, kRate, {.silence_rms = 0.02});
    const std::optional<double> pitch = qm::testing::median_f0_hz(frames);
    ASSERT_TRUE(pitch) << out;
    // The child's voice at its default 470 Hz, not the 150 Hz that went in.
    EXPECT_LT(std::fabs(qm::testing::cents(*pitch, 470.0)), 300.0) << *pitch;
}

TEST_F(RenderTool, ExplainsWhatIsWrongWithTheRequest) {
    const std::string in = write_tone("in.wav", 48000, 440.0, 0.05);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::string settings_file = path("bad.json");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a case reads it. The array is valid JSON, which gets it past the parser to the object
    // check.
    std::ofstream(settings_file) << "[1, 2]";
    // The first two requests are well formed and fail in the render, hence code 1. The others are
    // refused while the arguments are parsed, hence code 2.
    const std::vector<Case> cases = {
        {{path("missing.wav"), path("o.wav"), "--effect", "tremolo"}, 1, "could not read"},
        {{in, path("o.wav"), "--effect", "kazoo"}, 1, "unknown effect id \"kazoo\""},
        {{in, path("o.wav"), "--effect", "tremolo", "--settings", "{\"tremolo\": "},
         2,
         "bad settings JSON"},
        {{in, path("o.wav"), "--effect", "tremolo", "--settings", "@" + settings_file},
         2,
         "not an object"},
        {{in, path("o.wav"), "--effect", "tremolo", "--block", "0"}, 2, "--block"},
        {{in, path("o.wav"), "--effect", "tremolo", "--rate", "fast"}, 2, "--rate"},
        {{in, path("o.wav")}, 2, "--effect is required"},
        {{in, "--effect", "tremolo"}, 2, "an input and an output"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, nullptr, &err), c.code) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // The cases share one output name, so a single check after the loop shows that none of the
    // refused requests left a file behind.
    EXPECT_FALSE(fs::exists(path("o.wav")));
}

}  // namespace
}  // namespace qm::render
