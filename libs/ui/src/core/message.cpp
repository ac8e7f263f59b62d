/*
 * Counts undelivered messages and, in builds without NDEBUG, prints the actual and the expected
 * type to stderr. The counter is atomic but relaxed: several threads may bump it, yet reading it
 * says nothing about other memory.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <cxxabi.h>

#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

namespace {

std::atomic<std::uint64_t> undelivered{0};

[[maybe_unused]] std::string readable(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void report_undelivered(const Message& message, const std::type_info& expected) {
    undelivered.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    std::fprintf(stderr, "ui: dropped a message of type %s where %s was expected\n",
                 readable(message.type()).c_str(), readable(expected).c_str());
#else
    (void)message;
    (void)expected;
#endif
}

std::uint64_t undelivered_messages() {
    return undelivered.load(std::memory_order_relaxed);
}

}  // namespace qm::ui
