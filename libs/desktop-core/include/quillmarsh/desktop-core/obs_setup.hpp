#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/base/secret_string.hpp>

// The core's side of the OBS set-up: its status, the guide choices and the job it asks the shell
// to run.
namespace qm::core {

// Which manual guide the go-live page shows. The messages carry the choice as a byte, checked
// where they are handled.
enum class ObsGuideOs : std::uint8_t { Windows = 0, MacOs = 1 };
enum class ObsGuideApp : std::uint8_t { ObsStudio = 0, StreamlabsDesktop = 1 };

// The set-up job's outcome and error as far as the core reads them (the microphone sources the
// job found, in its order); the OBS set-up flow's own records replace these stand-ins once that
// flow is built.
struct ObsMicSource {
    std::string name;
    bool muted = false;
    friend bool operator==(const ObsMicSource&, const ObsMicSource&) = default;
};
struct ObsSetupOutcome {
    std::vector<ObsMicSource> mic_sources;
    friend bool operator==(const ObsSetupOutcome&, const ObsSetupOutcome&) = default;
};
struct ObsSetupError {
    std::string text;
    friend bool operator==(const ObsSetupError&, const ObsSetupError&) = default;
};

namespace obs_status {

struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Running {
    friend bool operator==(const Running&, const Running&) = default;
};
struct Done {
    ObsSetupOutcome outcome;
    friend bool operator==(const Done&, const Done&) = default;
};
// The mute job runs.
struct Muting {
    ObsSetupOutcome outcome;
    friend bool operator==(const Muting&, const Muting&) = default;
};
struct Muted {
    ObsSetupOutcome outcome;
    friend bool operator==(const Muted&, const Muted&) = default;
};
struct Failed {
    ObsSetupError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace obs_status

using ObsSetupStatus = std::variant<obs_status::Idle, obs_status::Running, obs_status::Done,
                                    obs_status::Muting, obs_status::Muted, obs_status::Failed>;

namespace obs_job {

// No password: the OBS service uses the stored one.
struct SetUp {
    std::string host;
    std::uint16_t port = 0;
    std::optional<SecretString> password;
    friend bool operator==(const SetUp&, const SetUp&) = default;
};

struct MuteSources {
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::string> sources;
    std::optional<SecretString> password;
    friend bool operator==(const MuteSources&, const MuteSources&) = default;
};

}  // namespace obs_job

using ObsJob = std::variant<obs_job::SetUp, obs_job::MuteSources>;

}  // namespace qm::core
