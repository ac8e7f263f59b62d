/*
 * Brings up a private set of services for one test and gathers their addresses into the
 * environment the tested program runs with. The constructor starts them in order of dependence and
 * stops at the first failure, leaving the later members null and a reason in `failure_`, so a test
 * must check `ready()` before it uses the accessors. Meanwhile a thread plays speech into the
 * microphone's sink; an atomic flag ends it, and it is joined before the members it uses go away.
 */
#include "streamer_rig.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <stdlib.h>
#include <sys/stat.h>

#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/testing/speech.hpp>
#include <quillmarsh/testing/system_library_leaks.hpp>

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;

// How long parec may take to deliver the first samples of an output.
constexpr std::chrono::seconds recording_limit{15};

// The fallback covers an unset PATH, where getenv returns null and a std::string must not be built
// from it.
std::string process_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

}  // namespace

StreamerRig::StreamerRig(RigOptions options) {
    if (!qm::testing::PrivatePulseAudio::installed() ||
        !qm::testing::PrivateSecretService::installed()) {
        fail("PulseAudio or the Secret Service daemons are not installed");
        return;
    }
    // The server comes first: the recorders, the voice player and the program's environment all
    // take its address.
    pulse_ = std::make_unique<qm::testing::PrivatePulseAudio>(QM_PULSE_SCRIPT);
    if (!pulse_->started()) {
        fail("the private PulseAudio server did not start");
        return;
    }
    // The module's id is kept because `unplug_main_output` needs it to unload this sink; the
    // condition below checks that it was made.
    main_module_ = pulse_->add_null_sink(std::string(main_sink), std::string(main_device));
    // The chain stops at the first failure, so the defaults are set only once the sinks they name
    // exist. The default source is the feed sink's monitor: whatever is played into that sink is
    // heard as the microphone.
    if (!pulse_->add_null_sink(std::string(microphone_feed_sink), "Microphone", 1) ||
        !main_module_ ||
        !pulse_->add_null_sink(std::string(preview_sink), std::string(preview_device)) ||
        !pulse_->add_null_sink(std::string(second_main_sink), std::string(second_main_device)) ||
        !pulse_->pactl("set-default-sink " + std::string(main_sink)) ||
        !pulse_->pactl("set-default-source " + std::string(microphone_feed_sink) + ".monitor")) {
        fail("the null sinks could not be made");
        return;
    }
    // PulseAudio offers what a sink plays as a source named after it, so `qm_main` is recorded
    // from `qm_main.monitor`.
    const auto monitor = [](std::string_view sink) { return std::string(sink) + ".monitor"; };
    main_ = std::make_unique<qm::testing::SourceRecorder>(pulse_->server(), monitor(main_sink));
    preview_ =
        std::make_unique<qm::testing::SourceRecorder>(pulse_->server(), monitor(preview_sink));
    second_main_ =
        std::make_unique<qm::testing::SourceRecorder>(pulse_->server(), monitor(second_main_sink));
    if (!main_->started() || !preview_->started() || !second_main_->started()) {
        fail("parec could not record the outputs");
        return;
    }
    // From here on the thread runs even if a later step fails and returns early; the destructor
    // still joins it.
    voice_ = std::thread([this] { feed_voice(); });

    keyring_ = std::make_unique<qm::testing::PrivateSecretService>();
    if (!keyring_->started()) {
        fail("the private Secret Service did not start");
        return;
    }
    stand_ins_ = std::make_unique<stand_ins::testing::StandInsProcess>(
        QM_STAND_INS_PROGRAM, dir_ / "stand-ins", options.stand_in_arguments, QM_CURL);
    if (!stand_ins_->wait_until_ready()) {
        fail("the stand-ins did not start: " + stand_ins_->errors());
        return;
    }
    // The system's authorities and the stand-ins' own, as OpenSSL reads SSL_CERT_FILE.
    {
        // The enclosing block closes the stream, so the whole bundle is written out before a
        // program is given its path. The system's authorities are copied in because SSL_CERT_FILE
        // takes the place of OpenSSL's default file.
        std::ofstream trust(dir_ / "trust.pem");
        trust << qm::testing::read_bytes("/etc/ssl/certs/ca-certificates.crt")
              << qm::testing::read_bytes(stand_ins_->value("ca_file"));
    }

    const fs::path home = dir_ / "home";
    // The XDG base directory specification wants the runtime folder open to its owner alone, hence
    // the mode 0700 below.
    const fs::path run = dir_ / "run";
    fs::create_directories(home);
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
    fs::create_directories(config_dir());
    if (options.settings_toml) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the program starts.
        std::ofstream(config_dir() / "settings.toml") << *options.settings_toml;
    }
    environment_ = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", run.string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QUILLMARSH_LOG", "debug"},
        {"QUILLMARSH_CONFIG_DIR", config_dir().string()},
        {"QUILLMARSH_API_URL", stand_ins_->value("api_url")},
        {"QUILLMARSH_WEB_URL", stand_ins_->value("web_url")},
        {"SSL_CERT_FILE", (dir_ / "trust.pem").string()},
        {"PULSE_SERVER", pulse_->server()},
        {"DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address()},
        // The browser: curl for the stand-ins' sign-in page.
        {"PATH", std::string(QM_STAND_INS_BROWSER) + ":" + process_path()},
        {"QM_STAND_INS_WEB_URL", stand_ins_->value("web_url")},
        {"QM_STAND_INS_CA_FILE", stand_ins_->value("ca_file")},
        {"QM_STAND_INS_PATH", process_path()},
    };
    // Applied last, so these settings win over an entry of the same name above.
    for (auto& [name, value] : qm::testing::system_library_leak_settings(dir_.path())) {
        environment_[name] = value;
    }
    // The recorders started first, so they have mostly come up while the other peers started.
    for (const auto* recorder : {main_.get(), preview_.get(), second_main_.get()}) {
        // Each recorder has its own 15 seconds, so the three in turn can take up to about 45.
        if (!recorder->wait_until_recording(recording_limit)) {
            fail("parec recorded nothing of an output");
            return;
        }
    }
}

// The voice thread reads `pulse_` and `dir_`, so it must end before they are destroyed; destroying
// a std::thread that is still joinable would also terminate the process.
StreamerRig::~StreamerRig() {
    stop_voice();
}

// Keeps the first reason only. `ready()` tests for an empty text, so `what` must not be empty.
void StreamerRig::fail(std::string what) {
    if (failure_.empty()) {
        failure_ = std::move(what);
    }
}

// Needs a rig that is ready: `at` throws if the constructor stopped before it filled the
// environment. HOME, the XDG folders and QT_QPA_PLATFORM are not among the names, so they stay as
// this process has them.
void StreamerRig::enter() const {
    for (const char* name :
         {"QUILLMARSH_CONFIG_DIR", "QUILLMARSH_API_URL", "QUILLMARSH_WEB_URL", "SSL_CERT_FILE",
          "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "PATH", "QM_STAND_INS_WEB_URL",
          "QM_STAND_INS_CA_FILE", "QM_STAND_INS_PATH", "QUILLMARSH_LOG"}) {
        ::setenv(name, environment_.at(name).c_str(), 1);
    }
}

// Works on a copy, so `environment()` still returns the full set afterwards.
qm::testing::Environment StreamerRig::environment_without_stand_ins() const {
    qm::testing::Environment environment = environment_;
    for (const char* name : {"QUILLMARSH_API_URL", "QUILLMARSH_WEB_URL", "SSL_CERT_FILE",
                             "QM_STAND_INS_WEB_URL", "QM_STAND_INS_CA_FILE", "QM_STAND_INS_PATH"}) {
        environment.erase(name);
    }
    environment["PATH"] = process_path();
    return environment;
}

// The sentence again and again, each time through a new player.
void StreamerRig::feed_voice() {
    const std::string file = qm::testing::speech_file(qm::testing::SpeechVoice::Female).string();
    while (voice_on_) {
        // Raw samples carry no header, so format, rate and channel count are spelled out, and the
        // speech file has to match them: 16-bit little-endian, 48000 Hz, mono.
        qm::testing::BackgroundChild player(
            {"paplay", "--server=" + pulse_->server(),
             "--device=" + std::string(microphone_feed_sink), "--raw", "--format=s16le",
             "--rate=48000", "--channels=1", file},
            (dir_ / "paplay.txt").string());
        // Waiting in steps of 50 ms lets a cleared flag be noticed soon, rather than after the
        // whole sentence. When the player has finished, the outer loop starts the next one.
        while (voice_on_ && !player.wait_for(std::chrono::milliseconds(50))) {
        }
    }
}

// The flag must be cleared before the join, or the join would wait for a loop that does not end. A
// second call, or one on a rig whose thread never started, finds nothing to join; so a test may
// call this ahead of the destructor.
void StreamerRig::stop_voice() {
    voice_on_ = false;
    if (voice_.joinable()) {
        voice_.join();
    }
}

// Joins the files of the log folder in whatever order the file system lists them. With the error
// code passed, a folder that does not exist yet gives an empty text instead of an exception.
std::string StreamerRig::program_log() const {
    std::string text;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(config_dir() / "logs", ignored)) {
        text += qm::testing::read_bytes(entry.path());
    }
    return text;
}

// Returns false if the sink is already unplugged. The id is dropped only after the unload
// succeeded, so a failed call can be repeated.
bool StreamerRig::unplug_main_output() {
    if (!main_module_ || !pulse_->pactl("unload-module " + *main_module_)) {
        return false;
    }
    main_module_.reset();
    return true;
}

// The default sink is set again because the server may have chosen another while this one was
// gone. The recorder is replaced, so a reference taken earlier from `main_output()` is no longer
// valid. Unlike the constructor, this does not wait for the first samples.
bool StreamerRig::plug_main_output_back() {
    main_module_ = pulse_->add_null_sink(std::string(main_sink), std::string(main_device));
    if (!main_module_ || !pulse_->pactl("set-default-sink " + std::string(main_sink))) {
        return false;
    }
    main_ = std::make_unique<qm::testing::SourceRecorder>(pulse_->server(),
                                                          std::string(main_sink) + ".monitor");
    return main_->started();
}

// Id and name are both the device's description: "Headphones" gives host "Pulse" with "Headphones"
// twice.
std::string StreamerRig::output_key(std::string_view device) {
    return domain::device_key_to_setting(
        domain::DeviceKey{.host = "Pulse", .id = std::string(device), .name = std::string(device)});
}

}  // namespace qm::e2e
