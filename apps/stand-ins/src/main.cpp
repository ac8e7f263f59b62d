// quillmarsh-stand-ins: the remote services of the desktop program, stood in for on loopback.
//
//   quillmarsh-stand-ins --dir <private folder> [--effects robot,baby,giant]
//
// Makes a certificate authority and a server certificate for 127.0.0.1, writes the authority to
// <folder>/ca.pem, serves the web API, its realtime channel, the sign-in page and Twitch's
// token validation and Helix over HTTPS, and a plain-HTTP control port for votes and faults.
// Once both listen it writes <folder>/stand-ins.env (one name=value a line: api_url, web_url,
// twitch_identity_url, twitch_helix_url, control_url, ca_file, request_log). Every request goes
// to <folder>/requests.jsonl. SIGINT or SIGTERM stops it; it removes stand-ins.env on the way out.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quillmarsh/net/runtime.hpp>

#include "control_server.hpp"
#include "demo_channel.hpp"
#include "https_server.hpp"
#include "realtime_hub.hpp"
#include "request_log.hpp"
#include "routes.hpp"
#include "stand_in_state.hpp"
#include "support/test_certificates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qm::stand_ins;

constexpr std::string_view usage =
    "usage: quillmarsh-stand-ins --dir <private folder> [--effects <kind>,<kind>,...]\n";

struct Options {
    fs::path dir;
    std::vector<std::string> kinds;
};

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const auto comma = text.find(',');
        if (const auto item = text.substr(0, comma); !item.empty()) {
            items.emplace_back(item);
        }
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return items;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options{.dir = {}, .kinds = all_effect_kinds()};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        if (arg == "--dir") {
            options.dir = argv[++i];
        } else if (arg == "--effects") {
            options.kinds = split_list(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (options.dir.empty()) {
        return std::nullopt;
    }
    return options;
}

// The folder holds what only this user may read: created private, and refused when others can
// write to it.
bool prepare_folder(const fs::path& dir) {
    std::error_code error;
    if (!fs::exists(dir, error)) {
        if (::mkdir(dir.c_str(), 0700) != 0) {
            std::perror(("cannot create " + dir.string()).c_str());
            return false;
        }
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::fprintf(stderr, "%s must be a folder of this user that others cannot write to\n",
                     dir.c_str());
        return false;
    }
    return true;
}

// Written beside the target and moved over it, so a reader never sees half a file.
bool write_atomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    if (!prepare_folder(options->dir)) {
        return 1;
    }
    const fs::path ca_file = options->dir / "ca.pem";
    const fs::path env_file = options->dir / "stand-ins.env";
    const fs::path log_file = options->dir / "requests.jsonl";

    // The authority's key is never kept: nothing but this run's server certificate carries it.
    qm::net::testing::TestCertificates certificates;
    try {
        certificates = qm::net::testing::make_test_certificates({"localhost"}, {"127.0.0.1"},
                                                                "QuillMarsh stand-ins");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!write_atomically(ca_file, certificates.ca_pem)) {
        std::fprintf(stderr, "cannot write %s\n", ca_file.c_str());
        return 1;
    }
    auto log = RequestLog::open(log_file);
    if (!log) {
        std::fprintf(stderr, "%s\n", log.error().c_str());
        return 1;
    }
    auto runtime = qm::net::Runtime::create({.worker_threads = 2, .blocking_threads = 1});
    if (!runtime) {
        std::fprintf(stderr, "%s\n", runtime.error().c_str());
        return 1;
    }
    auto state = std::make_shared<StandInState>(make_demo_channel(options->kinds, system_now()));
    auto hub = std::make_shared<RealtimeHub>();
    auto routes = std::make_shared<Routes>(*state, *hub);
    auto https = HttpsServer::start((*runtime)->executor(),
                                    {.certificate_pem = certificates.server_certificate_pem,
                                     .key_pem = certificates.server_key_pem},
                                    routes, hub, *log);
    if (!https) {
        std::fprintf(stderr, "%s\n", https.error().c_str());
        return 1;
    }
    auto control =
        start_control_server((*runtime)->executor(), {.state = state, .hub = hub, .log = *log});
    if (!control) {
        std::fprintf(stderr, "cannot start the control port: %s\n",
                     control.error().message().c_str());
        return 1;
    }

    const std::string base = "https://127.0.0.1:" + std::to_string((*https)->port()) + "/";
    const std::string control_url = "http://127.0.0.1:" + std::to_string((*control)->port()) + "/";
    const std::string env = "api_url=" + base + "\nweb_url=" + base +
                            "\ntwitch_identity_url=" + base + "\ntwitch_helix_url=" + base +
                            "\ncontrol_url=" + control_url + "\nca_file=" + ca_file.string() +
                            "\nrequest_log=" + log_file.string() + "\n";
    if (!write_atomically(env_file, env)) {
        std::fprintf(stderr, "cannot write %s\n", env_file.c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "stand-ins ready: web API, sign-in page and Twitch at %s (trust %s)\n"
                 "  a viewer's vote: curl -X POST '%svote?effect=robot&voter=Ann'\n",
                 base.c_str(), ca_file.c_str(), control_url.c_str());

    int received = 0;
    while (sigwait(&stop_signals, &received) != 0) {
    }
    std::error_code ignored;
    fs::remove(env_file, ignored);
    (*control)->stop();
    (*https)->stop();
    hub->drop_all();
    (*runtime)->stop();
    return 0;
}
