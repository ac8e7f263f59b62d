#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>

#include <quillmarsh/testing/child_process.hpp>

namespace qm::testing {

// A private X server for tests that show a real window: Xvfb on a display it picks itself
// (-displayfd), reachable only through its local socket, with a screen of `width` × `height`;
// stopped when the object goes. A test hands `display()` to the programs that should show on it
// (DISPLAY). It keeps running when its last client leaves (by default Xvfb resets then, dropping
// a client that connects at that moment).
//
//     qm::testing::PrivateXServer x(1600, 1200);
//     ASSERT_TRUE(x.started());
//     environment["DISPLAY"] = x.display();
class PrivateXServer {
  public:
    static bool installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

    explicit PrivateXServer(int width = 1280, int height = 1024) {
        char pattern[] = "/tmp/qm-x-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            return;
        }
        folder_ = made;
        const std::filesystem::path number = folder_ / "display";
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // The server writes its display's number to descriptor 3 once it accepts clients.
        server_ = std::make_unique<BackgroundChild>(
            std::vector<std::string>{
                "sh", "-c",
                "exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 \"$1\" "
                "3>\"$0\"",
                number.string(), screen},
            (folder_ / "xvfb.txt").string());
        for (int i = 0; i < 500 && display_.empty(); ++i) {
            std::ifstream in(number);
            std::string digits;
            if (std::getline(in, digits) && !digits.empty()) {
                display_ = ":" + digits;
            } else if (server_->wait_for(std::chrono::milliseconds(20))) {
                break;
            }
        }
    }
    ~PrivateXServer() {
        if (server_) {
            server_->signal(SIGTERM);
            server_->wait_for(std::chrono::seconds(10));
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool started() const { return !display_.empty(); }
    // The DISPLAY value of its screen.
    const std::string& display() const { return display_; }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<BackgroundChild> server_;
    std::string display_;
};

}  // namespace qm::testing
