// A second process for the platform tests.
//
//   platform_test_peer panic <log dir> [full]      starts logging, then ends through std::terminate
//                                                  (with "full": while the log queue is full)
//   platform_test_peer hand-over <socket> [args]   a second launch: exits 0 when it handed its
//                                                  program path and args over, 3 when it became
//                                                  the running instance, 2 on an error
//   platform_test_peer focus <socket> [args]       sends a focus message to the running instance
//                                                  and waits until it closes the connection (it
//                                                  does once the message was handled); 0 when
//                                                  sent, 2 on an error
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/single_instance.hpp>

namespace {

[[noreturn]] void give_up() {
    throw std::runtime_error("the peer gave up");
}

// With `full`, the log queue holds 4 lines and its writer starts late, so the queue is full when
// the program gives up.
int panic(const char* log_dir, bool full) {
    qm::platform::LoggerOptions options;
    if (full) {
        options.queue_capacity_lines = 4;
        options.before_first_write = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    }
    auto guard = qm::platform::init_logging(log_dir, std::move(options));
    if (!guard) {
        std::fprintf(stderr, "%s\n", guard.error().message().c_str());
        return 2;
    }
    for (int i = 0; i < (full ? 10 : 1); ++i) {
        qm::platform::log_event(qm::platform::LogLevel::Info, "platform_test_peer", "giving up");
    }
    give_up();
}

int hand_over(int argc, char** argv) {
    std::vector<std::string> args = {argv[0]};
    for (int i = 3; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    auto claim = qm::platform::acquire_single_instance(argv[2], args);
    if (!claim) {
        std::fprintf(stderr, "%s\n", claim.error().message().c_str());
        return 2;
    }
    return std::holds_alternative<qm::platform::InstanceHandedOver>(*claim) ? 0 : 3;
}

int focus(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 3; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const std::string line = qm::platform::instance_message_line({.cmd = "focus", .args = args});
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::perror("focus");
        return 2;
    }
    ::shutdown(fd, SHUT_WR);
    char byte = 0;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "panic") == 0) {
        return panic(argv[2], argc == 4 && std::strcmp(argv[3], "full") == 0);
    }
    if (argc >= 3 && std::strcmp(argv[1], "hand-over") == 0) {
        return hand_over(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "focus") == 0) {
        return focus(argc, argv);
    }
    std::fprintf(stderr,
                 "usage: platform_test_peer panic <log dir> [full] | hand-over <socket> [args] | "
                 "focus <socket> [args]\n");
    return 64;
}
