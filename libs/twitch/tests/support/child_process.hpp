#pragma once

// Runs a real client (curl as the browser, nc for raw request lines) for the loopback tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm::twitch::testing {

struct ChildOutput {
    int exit_code = -1;
    std::string out;
};

// Starts `argv` (no shell), writes `input` to its standard input and closes it, and collects its
// standard output until it exits.
inline ChildOutput run_child(const std::vector<std::string>& argv, const std::string& input = {}) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    ChildOutput result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        close(in_pipe[1]);
        close(out_pipe[0]);
        return result;
    }
    for (std::size_t written = 0; written < input.size();) {
        const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    close(in_pipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) {
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// curl as the browser: one request, the answer's head and body as received, no redirect
// followed. `extra` adds options (-X POST, -I, ...).
inline std::string curl(const std::string& url, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{QM_CURL, "--silent",  "--include", "--max-time",
                                  "15",    "--noproxy", "*"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    return run_child(argv).out;
}

// A raw request through netcat: the bytes go out as written, the answer comes back whole.
inline std::string netcat(std::uint16_t port, const std::string& request) {
    return run_child({QM_NC, "-N", "-w", "15", "127.0.0.1", std::to_string(port)}, request).out;
}

}  // namespace qm::twitch::testing
