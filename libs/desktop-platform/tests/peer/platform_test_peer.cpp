// A second process for the desktop-platform tests.
//
//   platform_test_peer panic <log dir>        starts logging, then ends through std::terminate
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <quillmarsh/desktop-platform/logging.hpp>

namespace {

[[noreturn]] void give_up() {
    throw std::runtime_error("the peer gave up");
}

int panic(const char* log_dir) {
    auto guard = qm::platform::init_logging(log_dir);
    if (!guard) {
        std::fprintf(stderr, "%s\n", guard.error().message().c_str());
        return 2;
    }
    qm::platform::log_event(qm::platform::LogLevel::Info, "platform_test_peer", "giving up");
    give_up();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "panic") == 0) {
        return panic(argv[2]);
    }
    std::fprintf(stderr, "usage: platform_test_peer panic <log dir>\n");
    return 64;
}
