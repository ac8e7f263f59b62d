#pragma once

#include <vector>

#include <quillmarsh/desktop-core/commands.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/now.hpp>

namespace qm::core {

// The application core's one step: applies `message` to `state` at `now` and returns the
// commands for the shell, in the order they are to be started. Pure: no I/O, no clock, no
// threads; never blocks and never fails. A message that does not fit the state changes nothing.
// The message is consumed: secrets in it are handed on in commands or wiped when dropped.
//
//     CoreState state;
//     auto commands = core_update(state, msg::Started{std::move(startup)}, now);
std::vector<CoreCommand> core_update(CoreState& state, CoreMessage message, const Now& now);

// What must not be lost when the program ends: the deferred settings save (a voice profile
// measured less than 30 s ago), returned as a SaveSettings and no longer pending. The shell runs
// these before it drains its writers.
std::vector<CoreCommand> core_shutdown(CoreState& state);

}  // namespace qm::core
