#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/private_pulse_audio.hpp>
#include <quillmarsh/testing/private_secret_service.hpp>
#include <quillmarsh/testing/source_recorder.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "stand_ins_process.hpp"

// Everything a streamer's machine gives the program, each piece real and private to one test: a
// PulseAudio server whose microphone is a null sink's monitor fed with recorded speech, the
// stream's output and the headphones as two more null sinks (and a second stream output to move
// to), a Secret Service, the stand-ins of the remote services with their sign-in page opened by
// curl, and the program's own config folder. The program is pointed at them through its
// environment only.
//
//     StreamerRig rig;
//     ASSERT_TRUE(rig.ready()) << rig.failure();
//     rig.enter();                       // this process runs the program
//     qm::testing::BackgroundChild program({QM_DESKTOP_PROGRAM}, log, rig.environment());
namespace qm::e2e {

// The devices as the program lists them (a null sink is named by its description).
inline constexpr std::string_view microphone_feed_sink = "qm_voice";
inline constexpr std::string_view main_sink = "qm_main";
inline constexpr std::string_view preview_sink = "qm_preview";
inline constexpr std::string_view second_main_sink = "qm_second";
inline constexpr std::string_view main_device = "Stream";
inline constexpr std::string_view preview_device = "Headphones";
inline constexpr std::string_view second_main_device = "Second-Stream";

// The robot's carrier with the demo channel's settings (the kind's default note).
inline constexpr double robot_note_hz = 110.0;

struct RigOptions {
    // Passed to the stand-ins program.
    std::vector<std::string> stand_in_arguments = {"--effects", "robot,baby,giant"};
    // A settings file the program finds at its first start (none: it starts with defaults).
    std::optional<std::string> settings_toml = std::nullopt;
};

class StreamerRig {
  public:
    explicit StreamerRig(RigOptions options = {});
    ~StreamerRig();
    StreamerRig(const StreamerRig&) = delete;
    StreamerRig& operator=(const StreamerRig&) = delete;

    // Every peer runs; otherwise `failure` says which did not.
    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The program's whole environment as a child process: private home and runtime folders,
    // the rig's sound server, bus and services, and the sanitizers' settings for system
    // libraries.
    const qm::testing::Environment& environment() const { return environment_; }
    // Puts the variables that point at the rig into this process's own environment, for the
    // program run inside the test.
    void enter() const;
    // The environment without the variables that point at the rig's stand-ins (their
    // addresses, their authority, the browser that opens their sign-in page).
    qm::testing::Environment environment_without_stand_ins() const;

    // The speech on the microphone: started by the rig, played in a loop until it goes.
    void stop_voice();

    stand_ins::testing::StandInsProcess& stand_ins() { return *stand_ins_; }
    qm::testing::PrivatePulseAudio& pulse() { return *pulse_; }
    // What the stream's output, the headphones and the second stream output carry, recorded
    // from the rig's start.
    qm::testing::SourceRecorder& main_output() { return *main_; }
    qm::testing::SourceRecorder& preview_output() { return *preview_; }
    qm::testing::SourceRecorder& second_main_output() { return *second_main_; }

    std::filesystem::path folder() const { return dir_.path(); }
    // QUILLMARSH_CONFIG_DIR: the settings, caches and logs.
    std::filesystem::path config_dir() const { return dir_ / "config"; }
    std::string program_log() const;

    // The module that made the stream's sink; unloading it takes the sink away as a device
    // that is unplugged; loading it again brings it back under the same name.
    // The stream's recording ends with its sink; `plug_main_output_back` records it anew.
    bool unplug_main_output();
    bool plug_main_output_back();

    // A device key in the settings file's form for one of the rig's outputs.
    static std::string output_key(std::string_view device);

  private:
    void fail(std::string what);
    void feed_voice();

    qm::testing::TempDir dir_;
    std::string failure_;
    std::unique_ptr<qm::testing::PrivatePulseAudio> pulse_;
    std::unique_ptr<qm::testing::PrivateSecretService> keyring_;
    std::unique_ptr<stand_ins::testing::StandInsProcess> stand_ins_;
    std::unique_ptr<qm::testing::SourceRecorder> main_;
    std::unique_ptr<qm::testing::SourceRecorder> preview_;
    std::unique_ptr<qm::testing::SourceRecorder> second_main_;
    std::optional<std::string> main_module_;
    qm::testing::Environment environment_;
    std::atomic<bool> voice_on_{true};
    std::thread voice_;
};

}  // namespace qm::e2e
