#pragma once

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm::testing {

// How a child process ended and what it wrote on its standard output.
struct ChildResult {
    int exit_code = -1;  // -1 when it ended by a signal
    int signal = 0;
    std::string out;
};

// Runs `argv` (argv[0] is the program's path) with `input` on its standard input and waits for it.
// No shell is involved.
//
//     const auto digest = qm::testing::run_child({"openssl", "dgst", "-sha256"}, "text");
//     EXPECT_EQ(digest.exit_code, 0);
inline ChildResult run_child(const std::vector<std::string>& argv, std::string_view input = {}) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (spawned != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // Small inputs only: the child reads all of it before writing much.
    const sighandler_t old_pipe = ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in_pipe[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(in_pipe[1]);
    ::signal(SIGPIPE, old_pipe);
    ChildResult result;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// A child's whole environment, name to value.
using Environment = std::map<std::string, std::string>;

// A child process that runs beside the test: started with the test's environment (or exactly
// `environment`), its standard input and output on /dev/null and its standard error in
// `error_file`; killed (SIGKILL) and reaped when the object goes, unless it has ended before.
//
//     qm::testing::BackgroundChild server({program, "--dir", dir}, dir / "stderr.txt");
//     server.signal(SIGTERM);
//     EXPECT_EQ(server.wait_for(std::chrono::seconds(10)), 0);
class BackgroundChild {
  public:
    BackgroundChild(const std::vector<std::string>& argv, const std::string& error_file) {
        start(argv, error_file, environ);
    }
    BackgroundChild(const std::vector<std::string>& argv, const std::string& error_file,
                    const Environment& environment) {
        std::vector<std::string> pairs;
        for (const auto& [name, value] : environment) {
            pairs.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& pair : pairs) {
            envp.push_back(pair.data());
        }
        envp.push_back(nullptr);
        start(argv, error_file, envp.data());
    }
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    ~BackgroundChild() {
        if (!code_) {
            ::kill(pid_, SIGKILL);
            wait_for(std::chrono::seconds(10));
        }
    }

    void signal(int sig) const {
        if (!code_) {
            ::kill(pid_, sig);
        }
    }
    // The exit code once it has ended (-1 for a signal); none while it still runs after `limit`.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!code_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code_;
    }
    pid_t pid() const noexcept { return pid_; }

  private:
    void start(const std::vector<std::string>& argv, const std::string& error_file,
               char* const* envp) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }

    pid_t pid_ = -1;
    std::optional<int> code_;
};

}  // namespace qm::testing
