// A second process for the platform tests.
//
//   platform_test_peer panic <log dir>             starts logging, then ends through std::terminate
//   platform_test_peer hand-over <socket> [args]   a second launch: exits 0 when it handed its
//                                                  program path and args over, 3 when it became
//                                                  the running instance, 2 on an error
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/single_instance.hpp>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "panic") == 0) {
        return panic(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "hand-over") == 0) {
        return hand_over(argc, argv);
    }
    std::fprintf(stderr, "usage: platform_test_peer panic <log dir> | hand-over <socket> [args]\n");
    return 64;
}
