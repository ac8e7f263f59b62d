/*
 * Starts a named thread around a caller's body and turns a failed start into an error value
 * instead of an exception. The name is shortened before the thread exists, then applied by the new
 * thread to itself just before it runs the body. A process-wide counter set by tests is consulted
 * first, so a forced refusal creates no thread.
 */
#include <atomic>
#include <system_error>

#include <quillmarsh/concurrency/thread.hpp>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace qm {
namespace {

std::atomic<int> g_failing_starts{0};

// Linux keeps 15 bytes of a thread name; cut at a character boundary so the name stays valid
// UTF-8.
std::string platform_thread_name(std::string name) {
    constexpr std::size_t kMaxBytes = 15;
    if (name.size() <= kMaxBytes) {
        return name;
    }
    std::size_t cut = kMaxBytes;
    // A byte of the form 10xxxxxx continues a character, so a cut in front of it would split one.
    // With 14 ASCII bytes and then C3 A9, name[15] is A9; the cut moves back to 14 and drops both
    // bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    name.resize(cut);
    return name;
}

void set_current_thread_name(const std::string& name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name.c_str());
#else
    (void)name;
#endif
}

}  // namespace

namespace detail {

std::expected<std::thread, ThreadStartError> start_named_thread(std::string name,
                                                                std::unique_ptr<ThreadBody> body) {
    int failing = g_failing_starts.load();
    // A failed exchange reloads `failing`, so racing starts each use up a separate refusal and the
    // loop stops at zero.
    while (failing > 0 && !g_failing_starts.compare_exchange_weak(failing, failing - 1)) {
    }
    if (failing > 0) {
        return std::unexpected(ThreadStartError{std::move(name), "refused for testing"});
    }
    try {
        std::thread thread(
            [short_name = platform_thread_name(name), body = std::move(body)]() mutable {
                set_current_thread_name(short_name);
                body->run();
            });
        return thread;
    } catch (const std::system_error& error) {
        return std::unexpected(ThreadStartError{std::move(name), error.what()});
    } catch (const std::exception& error) {
        return std::unexpected(ThreadStartError{std::move(name), error.what()});
    }
}

std::string describe_current_exception() {
    try {
        // Rethrows the exception being handled, so call this only inside a catch block; with none
        // active, `throw;` terminates the program.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace detail

std::string current_thread_name() {
#if defined(__linux__)
    char buffer[16] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) {
        return buffer;
    }
#endif
    return {};
}

void fail_next_thread_starts_for_testing(int count) {
    g_failing_starts.store(count);
}

}  // namespace qm
