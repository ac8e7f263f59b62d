#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

// The stand-ins program as a child process of a test, serving from `folder` (created private by
// the program): started at construction, ready once its address file is written, stopped with
// SIGTERM. `value` reads that file ("api_url", "web_url", "control_url", "ca_file", ...); the
// control port is driven with curl, as a developer drives it.
//
//     StandInsProcess stand_ins(QM_STAND_INS_PROGRAM, dir / "stand-ins", {"--effects", "robot"});
//     ASSERT_TRUE(stand_ins.wait_until_ready()) << stand_ins.errors();
//     stand_ins.control("POST", "vote?effect=effect-robot&voter=Ann");
namespace qm::stand_ins::testing {

class StandInsProcess {
  public:
    StandInsProcess(std::string program, std::filesystem::path folder,
                    std::vector<std::string> arguments = {}, std::string curl = "curl")
        : folder_(std::move(folder)), curl_(std::move(curl)) {
        std::vector<std::string> argv = {std::move(program), "--dir", folder_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        errors_ = folder_.string() + ".stderr.txt";
        child_ = std::make_unique<qm::testing::BackgroundChild>(argv, errors_);
    }
    ~StandInsProcess() {
        if (child_) {
            stop();
        }
    }
    StandInsProcess(const StandInsProcess&) = delete;
    StandInsProcess& operator=(const StandInsProcess&) = delete;

    // Waits (bounded) until the address file is there, and reads it.
    bool wait_until_ready(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(env_file())) {
            if (child_->wait_for(std::chrono::milliseconds(0)) ||
                std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::istringstream lines(read(env_file()));
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            values_[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return true;
    }

    const std::string& value(const std::string& name) const { return values_.at(name); }
    const std::map<std::string, std::string>& values() const { return values_; }
    std::string errors() const { return read(errors_); }
    std::string request_log() const { return read(value("request_log")); }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path env_file() const { return folder_ / "stand-ins.env"; }

    // A request to the control port ("POST", "vote?effect=robot"): its status (0 when it could
    // not be sent) and body.
    std::pair<int, std::string> control(const std::string& method, const std::string& path) const {
        const auto answer = qm::testing::run_child(
            {curl_, "--silent", "--noproxy", "*", "--max-time", "30", "--request", method,
             "--write-out", "\n%{http_code}", value("control_url") + path});
        const auto last = answer.out.rfind('\n');
        if (answer.exit_code != 0 || last == std::string::npos) {
            return {0, answer.out};
        }
        return {std::stoi(answer.out.substr(last + 1)), answer.out.substr(0, last)};
    }

    // SIGTERM; the exit code (none while it still runs after the wait).
    std::optional<int> stop() {
        child_->signal(SIGTERM);
        const auto code = child_->wait_for(std::chrono::seconds(30));
        child_.reset();
        return code;
    }

  private:
    static std::string read(const std::filesystem::path& path) {
        return qm::testing::read_bytes(path);
    }

    std::filesystem::path folder_;
    std::string curl_;
    std::string errors_;
    std::unique_ptr<qm::testing::BackgroundChild> child_;
    std::map<std::string, std::string> values_;
};

}  // namespace qm::stand_ins::testing
