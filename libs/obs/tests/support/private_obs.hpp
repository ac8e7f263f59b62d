#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A real OBS Studio on its own Xvfb display with a fresh configuration folder, its WebSocket
// server on a free loopback port asking for `password`; stopped and its folder removed when it
// goes. Started through tests/support/private_obs.sh (`script`).
//
//     if (!PrivateObs::installed()) GTEST_SKIP() << "...";
//     PrivateObs obs(QM_OBS_SCRIPT, "secret");
//     ASSERT_TRUE(obs.started());   // then ws://127.0.0.1:obs.port()
namespace qm::obs::testing {

class PrivateObs {
  public:
    static bool installed() {
        return std::system("command -v obs >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") ==
               0;
    }

    PrivateObs(std::string script, std::string password)
        : script_(std::move(script)), port_(free_port()) {
        char pattern[] = "/tmp/qm-obs-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            dir_ = made;
            started_ = port_ != 0 &&
                       run("start '" + dir_ + "' " + std::to_string(port_) + " '" + password + "'");
        }
    }
    ~PrivateObs() {
        if (!dir_.empty()) {
            run("stop '" + dir_ + "'");
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    PrivateObs(const PrivateObs&) = delete;
    PrivateObs& operator=(const PrivateObs&) = delete;

    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }

    // A loopback port the system just handed out and let go again: nothing listens on it.
    static std::uint16_t free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return 0;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        std::uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

  private:
    bool run(const std::string& arguments) {
        return std::system((script_ + " " + arguments + " >&2").c_str()) == 0;
    }

    std::string script_;
    std::uint16_t port_ = 0;
    std::string dir_;
    bool started_ = false;
};

}  // namespace qm::obs::testing
