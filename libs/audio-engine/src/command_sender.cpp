/*
 * Serialises pushes from several threads into a single-producer ring with one mutex, and reports a
 * full ring as a QueueFull error.
 */
#include "engine_shared.hpp"

namespace qm::engine {

std::expected<void, EngineError> CommandSender::send(EngineCommand command) {
    if (try_send(command)) {
        return {};
    }
    return std::unexpected(EngineError{EngineError::QueueFull{}});
}

bool CommandSender::try_send(EngineCommand& command) {
    std::lock_guard lock(mutex_);
    return ring_.try_push(std::move(command));
}

}  // namespace qm::engine
