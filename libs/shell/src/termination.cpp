/*
 * Turns SIGTERM and SIGINT into a flag for ordinary code to poll; the handler itself does nothing
 * but set it, and nothing here clears it.
 */
#include <atomic>
#include <csignal>

#include <quillmarsh/shell/termination.hpp>

namespace qm::shell {
namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_termination_signal(int) {
    // Relaxed order suffices because the flag publishes no other data.
    requested.store(true, std::memory_order_relaxed);
}

}  // namespace

void install_termination_handler() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool termination_requested() noexcept {
    return requested.load(std::memory_order_relaxed);
}

}  // namespace qm::shell
