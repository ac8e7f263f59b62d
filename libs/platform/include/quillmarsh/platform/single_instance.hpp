#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

// The name of the instance socket.
inline constexpr std::string_view instance_name = "com.quillmarsh.QuillMarshApp.instance";

// What a second launch tells the running instance: the command "focus" and its command line.
struct InstanceMessage {
    std::string cmd;
    std::vector<std::string> args;
    friend bool operator==(const InstanceMessage&, const InstanceMessage&) = default;
};

// The wire form: one line of compact JSON, {"cmd":"focus","args":["a","b"]}, and a line feed.
std::string instance_message_line(const InstanceMessage& message);

// Reads one line (trailing white space removed) as an InstanceMessage: an object with the string
// "cmd" and the string array "args" (other keys ignored; a missing or repeated key is an error),
// or the pair ["cmd",[args...]]. Nothing for anything else.
std::optional<InstanceMessage> parse_instance_message(std::string_view line);

// The first line a client sends on `fd` (a blocking stream socket): the bytes up to and including
// the first line feed, or up to the end of the stream, from at most the first 65,536 bytes.
// Nothing when the read fails or the bytes are not UTF-8.
std::optional<std::string> read_instance_line(int fd);

// Where the instance socket lives: a folder "quillmarsh" private to the user (mode 0700) in the
// XDG runtime directory when XDG_RUNTIME_DIR names one, otherwise in the config directory. When
// that path is too long for a socket address, the folder "/tmp/quillmarsh-<user id>" instead.
std::filesystem::path instance_socket_path(const EnvironmentLookup& env, const AppPaths& paths,
                                           std::string_view name = instance_name);

// Held by the running instance for the whole life of the process: a listener thread
// ("single-instance") accepts second launches, one short thread per connection reads its message,
// and "focus" messages wait here. Only processes of the same user may connect: the socket is
// 0600 in a 0700 folder, and a peer of another user id is dropped. Destroying the lock stops the
// listener (within its 50 ms pause) and removes the socket file.
class SingleInstanceLock {
  public:
    SingleInstanceLock(Receiver<InstanceMessage> messages, std::filesystem::path socket,
                       std::shared_ptr<std::atomic<bool>> stop, JoinHandle<void> listener);
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    // The oldest waiting message, without waiting. [one thread at a time]
    std::optional<InstanceMessage> try_take();

    const std::filesystem::path& socket() const noexcept { return socket_; }

  private:
    Receiver<InstanceMessage> messages_;
    std::filesystem::path socket_;
    std::shared_ptr<std::atomic<bool>> stop_;
    JoinHandle<void> listener_;
};

struct InstanceAcquired {
    std::unique_ptr<SingleInstanceLock> lock;
};
struct InstanceHandedOver {};
// This process runs as the single instance, or handed its arguments to the one that runs and
// should exit with code 0.
using InstanceClaim = std::variant<InstanceAcquired, InstanceHandedOver>;

// Hands `args` over to a running instance, or becomes the running instance. Order: one handover;
// creating the listener; when another instance created it in between ("address in use"),
// handovers after pauses of 20, 50 and 100 ms, one more handover and one last creation. A socket
// file that nobody listens on (left by a crash) is replaced.
std::expected<InstanceClaim, IoError> acquire_single_instance(const std::filesystem::path& socket,
                                                              std::span<const std::string> args);

// Connects to the running instance and writes the "focus" message with `args`; reads nothing.
std::expected<void, IoError> send_to_running_instance(const std::filesystem::path& socket,
                                                      std::span<const std::string> args);

// The port through which the shell asks whether a second launch wants the window in front.
class InstanceSignals {
  public:
    virtual ~InstanceSignals() = default;
    // True when a message from a second launch was waiting; consumes one per call. [any thread]
    virtual bool poll_message() = 0;
};

// The port over a held lock.
std::shared_ptr<InstanceSignals> make_instance_signals(std::unique_ptr<SingleInstanceLock> lock);
// The port of an unguarded process: always false.
std::shared_ptr<InstanceSignals> make_inert_instance_signals();

}  // namespace qm::platform
