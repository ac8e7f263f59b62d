#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/obs/obs_guides.hpp>
#include <quillmarsh/obs/obs_records.hpp>
#include <quillmarsh/obs/obs_setup_error.hpp>

// The core's side of the OBS set-up: its status, the guide choices, the form's address and the
// job it asks the shell to run. The records themselves are the OBS set-up flow's.
//
//     if (auto address = obs_address(state)) { ... address->host, address->port ... }
namespace qm::core {

// Which manual guide the go-live page shows. The messages carry the choice as a byte, checked
// where they are handled.
using obs::ObsGuideApp;
using obs::ObsGuideOs;

using ObsMicSource = obs::MicSource;
using obs::ObsSetupError;
using obs::ObsSetupOutcome;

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

// A set-up or mute job runs (Running or Muting): no other job starts until it answers.
bool obs_job_running(const ObsSetupStatus& status);

// No password in a job: the OBS service uses the stored one.
namespace obs_job = obs::obs_job;
using obs::ObsJob;

// Where OBS's WebSocket server is: the host trimmed and never empty, the port never 0.
struct ObsAddress {
    std::string host{};
    std::uint16_t port = 0;
    friend bool operator==(const ObsAddress&, const ObsAddress&) = default;
};

struct CoreState;

// The form's host (or the saved one), trimmed, and its port (or the saved one); nothing when
// either is unusable.
std::optional<ObsAddress> obs_address(const CoreState& state);

// What the port field shows: the typed text, else the saved port.
std::string obs_port_field_text(const CoreState& state);

// A port typed by hand: trimmed, one leading "+" allowed, decimal digits only, 1 to 65535.
std::optional<std::uint16_t> parse_obs_port(std::string_view text);

// The names of the outcome's microphone sources that are not muted, in its order.
std::vector<std::string> unmuted_mic_sources(const ObsSetupOutcome& outcome);

}  // namespace qm::core
