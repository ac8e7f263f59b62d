/*
 * Handles the OBS set-up's form edits, its guide choices and its two background jobs, by editing
 * CoreState and queuing commands. The state obs_setup decides which step may follow: a start gives
 * Running, its result Done or Failed, and muting leads from Done through Muting to Muted or
 * Failed. A job result that arrives in another state is dropped. The host and port texts override
 * the saved settings until a set-up succeeds, which saves the job's address and clears them.
 */
#include <quillmarsh/base/unicode_text.hpp>

#include "obs_steps.hpp"

namespace qm::core {
namespace {

using Commands = std::vector<CoreCommand>;
using domain::StreamSetup;

// Call this after changing the settings, since the command is built from them as they stand.
void save_settings(const CoreState& state, Commands& commands) {
    commands.push_back(cmd::SaveSettings{.settings = state.settings});
}

// The job gets its own SecretString, so the form keeps its password for a later mute job.
std::optional<SecretString> copy_password(const CoreState& state) {
    if (!state.obs_password_text) {
        return std::nullopt;
    }
    return SecretString(state.obs_password_text->expose());
}

}  // namespace

bool obs_job_running(const ObsSetupStatus& status) {
    return std::holds_alternative<obs_status::Running>(status) ||
           std::holds_alternative<obs_status::Muting>(status);
}

// White space around the number and one leading plus are accepted: " +4455 " gives 4455, while
// "+", "0", "-1" and "65536" give nothing.
std::optional<std::uint16_t> parse_obs_port(std::string_view text) {
    std::string_view digits = trim_white_space(text);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the value at 65535 or below before the next
        // multiplication, so a long text cannot wrap it round to a valid port.
        if (port > 65535) {
            return std::nullopt;
        }
    }
    if (port == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// An edited host counts even when blank, so a cleared field gives no address instead of falling
// back to the saved one.
std::optional<ObsAddress> obs_address(const CoreState& state) {
    const std::string_view host = trim_white_space(
        state.obs_host_text ? *state.obs_host_text : state.settings.streaming.obs_host);
    const std::optional<std::uint16_t> port = parse_obs_port(obs_port_field_text(state));
    if (host.empty() || !port) {
        return std::nullopt;
    }
    return ObsAddress{.host = std::string(host), .port = *port};
}

std::string obs_port_field_text(const CoreState& state) {
    return state.obs_port_text ? *state.obs_port_text
                               : std::to_string(state.settings.streaming.obs_port);
}

std::vector<std::string> unmuted_mic_sources(const ObsSetupOutcome& outcome) {
    std::vector<std::string> names;
    for (const ObsMicSource& source : outcome.mic_sources) {
        if (!source.muted) {
            names.push_back(source.name);
        }
    }
    return names;
}

void on_obs_message(CoreState& state, msg::DismissObsGuide, Commands& commands) {
    if (state.settings.streaming.setup == StreamSetup::None) {
        state.settings.streaming.setup = StreamSetup::Dismissed;
        save_settings(state, commands);
    }
}

void on_obs_message(CoreState& state, msg::MarkObsSetupDone, Commands& commands) {
    if (state.settings.streaming.setup != StreamSetup::Done) {
        state.settings.streaming.setup = StreamSetup::Done;
        save_settings(state, commands);
    }
}

void on_obs_message(CoreState& state, msg::SelectGuideOs m, Commands&) {
    // The choice arrives as a plain number. One above the bound leaves the old choice in place, so
    // a system numbered after MacOs would need this bound moved.
    if (m.choice <= static_cast<std::uint8_t>(ObsGuideOs::MacOs)) {
        state.guide_os = static_cast<ObsGuideOs>(m.choice);
    }
}

void on_obs_message(CoreState& state, msg::SelectGuideApp m, Commands&) {
    if (m.choice <= static_cast<std::uint8_t>(ObsGuideApp::StreamlabsDesktop)) {
        state.guide_app = static_cast<ObsGuideApp>(m.choice);
    }
}

void on_obs_message(CoreState& state, msg::ObsHostEdited m, Commands&) {
    state.obs_host_text = std::move(m.text);
}

void on_obs_message(CoreState& state, msg::ObsPortEdited m, Commands&) {
    state.obs_port_text = std::move(m.text);
}

void on_obs_message(CoreState& state, msg::ObsPasswordEdited m, Commands&) {
    // The password replaced (or removed) is wiped as it goes.
    if (m.text.empty()) {
        // An empty field is kept as no password at all, so copy_password hands the job none.
        state.obs_password_text.reset();
    } else {
        state.obs_password_text = std::move(m.text);
    }
}

void on_obs_message(CoreState& state, msg::StartObsSetup, Commands& commands) {
    if (obs_job_running(state.obs_setup)) {
        return;
    }
    std::optional<ObsAddress> address = obs_address(state);
    if (!address) {
        return;
    }
    // Set before the result can arrive, because ObsSetupFinished is ignored unless the state is
    // Running; it also makes a second start return early.
    state.obs_setup = obs_status::Running{};
    commands.push_back(cmd::RunObsJob{obs_job::SetUp{.host = std::move(address->host),
                                                     .port = address->port,
                                                     .password = copy_password(state)}});
}

void on_obs_message(CoreState& state, msg::ObsSetupFinished m, Commands& commands) {
    if (!std::holds_alternative<obs_status::Running>(state.obs_setup)) {
        return;
    }
    if (!m.result) {
        state.obs_setup = obs_status::Failed{std::move(m.result.error())};
        return;
    }
    state.obs_setup = obs_status::Done{std::move(*m.result)};
    // The address that worked is the job's, not the form's: the form stays editable while the
    // job runs.
    const std::string_view host = trim_white_space(m.address.host);
    // An address without host or port leaves the saved one alone, though the set-up still counts
    // as done.
    if (!host.empty() && m.address.port != 0) {
        state.settings.streaming.obs_host = std::string(host);
        state.settings.streaming.obs_port = m.address.port;
    }
    // With the texts gone, the form falls back to the saved address; edits typed while the job ran
    // are dropped.
    state.obs_host_text.reset();
    state.obs_port_text.reset();
    state.settings.streaming.setup = StreamSetup::Done;
    save_settings(state, commands);
}

// Works only from Done. With no unmuted source or no usable address the state stays Done, so the
// request can be repeated.
void on_obs_message(CoreState& state, msg::MuteMicSources, Commands& commands) {
    const auto* done = std::get_if<obs_status::Done>(&state.obs_setup);
    if (done == nullptr) {
        return;
    }
    std::vector<std::string> names = unmuted_mic_sources(done->outcome);
    std::optional<ObsAddress> address = obs_address(state);
    if (names.empty() || !address) {
        return;
    }
    // The outcome is copied first, because assigning to obs_setup destroys the Done value that the
    // pointer refers to.
    ObsSetupOutcome outcome = done->outcome;
    state.obs_setup = obs_status::Muting{std::move(outcome)};
    commands.push_back(cmd::RunObsJob{obs_job::MuteSources{.host = std::move(address->host),
                                                           .port = address->port,
                                                           .sources = std::move(names),
                                                           .password = copy_password(state)}});
}

void on_obs_message(CoreState& state, msg::MicSourcesMuted m, Commands&) {
    auto* muting = std::get_if<obs_status::Muting>(&state.obs_setup);
    if (muting == nullptr) {
        return;
    }
    if (!m.result) {
        state.obs_setup = obs_status::Failed{std::move(m.result.error())};
        return;
    }
    // Taken out before the state is replaced, since it lives inside the Muting value.
    ObsSetupOutcome outcome = std::move(muting->outcome);
    for (ObsMicSource& source : outcome.mic_sources) {
        // The job was given the sources that were not muted yet, so after it succeeds they all
        // count as muted.
        source.muted = true;
    }
    state.obs_setup = obs_status::Muted{std::move(outcome)};
}

}  // namespace qm::core
