/*
 * Declares one overload for each message, so the message's type alone selects its handler, and a
 * concept that tells at compile time whether a type has one. The handlers share one shape: they
 * change the state in place, take the message by value and append commands for the caller to run.
 */
#pragma once

#include <quillmarsh/desktop-core/commands.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/messages.hpp>

// The OBS set-up's arms of core_update (obs_messages.cpp): the form, the guide choices, the
// set-up and mute jobs and their results.
namespace qm::core {

void on_obs_message(CoreState& state, msg::DismissObsGuide, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::MarkObsSetupDone, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::SelectGuideOs m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::SelectGuideApp m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::ObsHostEdited m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::ObsPortEdited m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::ObsPasswordEdited m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::StartObsSetup, std::vector<CoreCommand>& commands);
// Takes effect only while the set-up job is running; a late or repeated result changes nothing.
void on_obs_message(CoreState& state, msg::ObsSetupFinished m, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::MuteMicSources, std::vector<CoreCommand>& commands);
void on_obs_message(CoreState& state, msg::MicSourcesMuted m, std::vector<CoreCommand>& commands);

// The messages above.
template <class Message>
concept ObsMessage = requires(CoreState& state, Message message,
                              std::vector<CoreCommand>& commands) {
    // Only whether this call compiles matters, so a new message qualifies once its overload
    // exists.
    on_obs_message(state, std::move(message), commands);
};

}  // namespace qm::core
