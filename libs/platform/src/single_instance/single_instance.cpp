/*
 * Lets one process per user own a Unix socket, and lets later starts pass their arguments to it.
 * acquire_single_instance first tries to send to a running instance and, failing that, creates the
 * listener and starts a thread that accepts connections. Short-lived peer threads read the
 * messages and put them into a channel, which SingleInstanceLock::try_take empties and LockSignals
 * polls. The shared stop flag ends the accepting thread, which then removes the socket file.
 * Creation relies on a lock file and on the order of bind, chmod and listen.
 */
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <quillmarsh/platform/single_instance.hpp>

#include "files/file_descriptor.hpp"

namespace qm::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The listening socket does not block, so this is both the longest idle wait for a new client and
// about how long the thread may take to notice the stop flag.
constexpr auto accept_pause = 50ms;
// Retries come at about 0, 20, 70 and 170 ms, the last one after the loop, giving another start
// time to reach listen.
constexpr std::chrono::milliseconds handover_pauses[] = {20ms, 50ms, 100ms};
constexpr int listen_backlog = 64;

IoError os_error(int code) {
    return IoError::from(std::error_code(code, std::system_category()));
}

// The path must fit with its terminating null: Linux has 108 bytes in sun_path, so 107 characters
// pass and 108 give ENAMETOOLONG. Cutting the path short instead would address a different socket.
std::expected<sockaddr_un, IoError> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return std::unexpected(os_error(ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The error code matters to create_listener, which reads ECONNREFUSED as a socket file with nobody
// behind it.
std::expected<FileDescriptor, IoError> connect_to(const fs::path& path) {
    auto address = socket_address(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    // A listener whose queue is full makes connect wait until there is room.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return fd;
}

// The folder exists, belongs to this user and is closed to everyone else.
std::expected<void, IoError> make_private_folder(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir.parent_path(), error);
    if (error) {
        return std::unexpected(IoError::from(error));
    }
    // An existing entry is accepted here and examined below, since EEXIST does not tell whether it
    // is a folder or whose it is.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(IoError::last_os_error());
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
    // test, even when it points to a folder.
    if (::lstat(dir.c_str(), &info) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected(os_error(ENOTDIR));
    }
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(os_error(EACCES));
    }
    // The mask picks the group and other bits: 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and needs no chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return {};
}

// The inode identifies the socket file this process bound, so that cleanup can tell it from a
// later file at the same path.
struct Listener {
    FileDescriptor fd;
    fs::path path;
    ino_t inode = 0;
};

// Creating the listener is serialised by a lock file next to the socket, so two starts cannot
// both take a stale socket for theirs.
std::expected<Listener, IoError> create_listener(const fs::path& path) {
    if (auto folder = make_private_folder(path.parent_path()); !folder) {
        return std::unexpected(folder.error());
    }
    auto address = socket_address(path);
    if (!address) {
        return std::unexpected(address.error());
    }
    const fs::path lock_path = fs::path(path.native() + ".lock");
    // The lock file is left in place after use. Removing it would let one start hold a lock on the
    // deleted file while another locks a new one.
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) {
        return std::unexpected(IoError::last_os_error());
    }
    // Blocks while another start is creating its listener. That start keeps the lock until listen
    // has succeeded or its creation has failed, so a socket that is bound but not yet listening is
    // not mistaken for a stale one below.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(IoError::last_os_error());
        }
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
    if (::bind(fd.get(), raw, sizeof *address) != 0) {
        if (errno != EADDRINUSE) {
            return std::unexpected(IoError::last_os_error());
        }
        // A socket file is there: someone listening on it is another instance; nobody
        // listening means it was left behind by a process that ended without removing it.
        auto live = connect_to(path);
        // Only a refused connection proves the file stale. Other errors count as a live instance,
        // so the socket file is not removed on a doubtful answer.
        if (live || live.error().code.value() != ECONNREFUSED) {
            return std::unexpected(os_error(EADDRINUSE));
        }
        if (::unlink(path.c_str()) != 0 || ::bind(fd.get(), raw, sizeof *address) != 0) {
            return std::unexpected(IoError::last_os_error());
        }
    }
    struct stat info {};
    // The mode is narrowed before listen, as clients cannot connect until then. The inode is read
    // while the lock is still held.
    if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &info) != 0 ||
        ::listen(fd.get(), listen_backlog) != 0) {
        // Taken before unlink, which may overwrite errno.
        const IoError error = IoError::last_os_error();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return Listener{std::move(fd), path, info.st_ino};
}

// Leaves the file alone when its inode differs, as it then belongs to an instance that has bound
// the path since.
void remove_socket_file(const Listener& listener) {
    struct stat info {};
    if (::stat(listener.path.c_str(), &info) == 0 && info.st_ino == listener.inode) {
        ::unlink(listener.path.c_str());
    }
}

// The kernel supplies the peer's user id, so it does not depend on anything the client sends. A
// failed query counts as a different user.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One connection: its first line, forwarded when it is a "focus" message. The connection is
// closed only afterwards, so a client that waits for the close knows its message was handled.
void read_instance_messages(FileDescriptor connection, Sender<InstanceMessage>& messages) {
    const auto line = read_instance_line(connection.get());
    if (!line) {
        return;
    }
    auto message = parse_instance_message(*line);
    if (message && message->cmd == "focus") {
        (void)messages.send(std::move(*message));
    }
}

// Runs until stop is set, then removes the socket file. Having no client waiting and a real accept
// error are treated alike: pause, check stop, try again.
void serve_single_instance(Listener listener, Sender<InstanceMessage> messages,
                           std::shared_ptr<std::atomic<bool>> stop) {
    while (!stop->load(std::memory_order_acquire)) {
        // On Linux the accepted socket does not inherit the listener's non-blocking mode, so recv
        // in the peer thread waits for data.
        FileDescriptor connection(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            std::this_thread::sleep_for(accept_pause);
            continue;
        }
        if (!same_user(connection.get())) {
            continue;
        }
        // Each accepted client gets its own thread, so a slow one does not hold up the others.
        // Ownership passes as a plain number: the thread wraps it in a FileDescriptor again, and
        // if no thread starts, the close below is the one that releases it.
        const int fd = connection.release();
        auto peer =
            qm::spawn_thread("single-instance-peer", [fd, sender = messages]() mutable noexcept {
                try {
                    read_instance_messages(FileDescriptor(fd), sender);
                } catch (...) {
                }
            });
        if (peer) {
            peer->detach();
        } else {
            ::close(fd);
        }
    }
    remove_socket_file(listener);
}

// The mutex lets several threads poll the same lock. One poll takes at most one message and
// reports just that it came; its arguments are dropped here.
class LockSignals final : public InstanceSignals {
  public:
    explicit LockSignals(std::unique_ptr<SingleInstanceLock> lock) : lock_(std::move(lock)) {}
    bool poll_message() override {
        std::lock_guard guard(mutex_);
        return lock_->try_take().has_value();
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<SingleInstanceLock> lock_;
};

class InertSignals final : public InstanceSignals {
  public:
    bool poll_message() override { return false; }
};

}  // namespace

// A relative or empty XDG_RUNTIME_DIR is ignored in favour of the config folder. Every launch must
// arrive at the same path, or two instances would run side by side without noticing.
fs::path instance_socket_path(const EnvironmentLookup& env, const AppPaths& paths,
                              std::string_view name) {
    fs::path path = paths.config_dir / "instance" / name;
    if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
        const fs::path dir(*runtime);
        if (dir.is_absolute()) {
            path = dir / "quillmarsh" / name;
        }
    }
    if (path.native().size() < sizeof(sockaddr_un::sun_path)) {
        return path;
    }
    // A socket path longer than the address holds could not be bound, and the program would run
    // unguarded. The fallback is fixed (not $TMPDIR), so that every launch of the user finds the
    // same socket; its folder is checked to be the user's own and closed to others like any
    // other, and /tmp's sticky bit keeps others from replacing it.
    return fs::path("/tmp") / ("quillmarsh-" + std::to_string(::geteuid())) / name;
}

SingleInstanceLock::SingleInstanceLock(Receiver<InstanceMessage> messages, fs::path socket,
                                       std::shared_ptr<std::atomic<bool>> stop,
                                       JoinHandle<void> listener)
    : messages_(std::move(messages)),
      socket_(std::move(socket)),
      stop_(std::move(stop)),
      listener_(std::move(listener)) {}

// The join waits for the accept loop to see the flag, usually within one accept_pause, and for the
// socket file to be removed. Detached peer threads are not waited for.
SingleInstanceLock::~SingleInstanceLock() {
    stop_->store(true, std::memory_order_release);
    (void)listener_.join();
}

// Does not block; an empty channel and a closed one both give nothing.
std::optional<InstanceMessage> SingleInstanceLock::try_take() {
    auto message = messages_.try_recv();
    if (!message) {
        return std::nullopt;
    }
    return std::move(*message);
}

// Success means that the kernel took all the bytes, not that the other instance has acted on them.
// MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end the
// process.
std::expected<void, IoError> send_to_running_instance(const fs::path& socket,
                                                      std::span<const std::string> args) {
    auto connection = connect_to(socket);
    if (!connection) {
        return std::unexpected(connection.error());
    }
    const std::string line =
        instance_message_line({.cmd = "focus", .args = {args.begin(), args.end()}});
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n =
            ::send(connection->get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(IoError::last_os_error());
        }
        // send may take part of the line, so the next round continues from the first unsent byte.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Ends in one of three ways: the arguments were handed over, this process now owns the socket, or
// an error. Why the first send failed is not examined, because create_listener finds out whether
// the path is really in use.
std::expected<InstanceClaim, IoError> acquire_single_instance(const fs::path& socket,
                                                              std::span<const std::string> args) {
    if (send_to_running_instance(socket, args)) {
        return InstanceHandedOver{};
    }
    auto listener = create_listener(socket);
    if (!listener) {
        if (listener.error().code.value() != EADDRINUSE) {
            return std::unexpected(listener.error());
        }
        // Another instance started between the handover and the creation.
        for (const auto pause : handover_pauses) {
            if (send_to_running_instance(socket, args)) {
                return InstanceHandedOver{};
            }
            std::this_thread::sleep_for(pause);
        }
        if (send_to_running_instance(socket, args)) {
            return InstanceHandedOver{};
        }
        // The instance that held the socket may have ended during the retries, so creation gets
        // one more try. Its error is final, EADDRINUSE included.
        listener = create_listener(socket);
        if (!listener) {
            return std::unexpected(listener.error());
        }
    }
    auto [sender, receiver] = make_channel<InstanceMessage>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Listener& started = *listener;
    // Path and inode are copied before the listener moves into the thread's closure; they are
    // still needed for cleanup if the thread does not start, and the path for the lock itself.
    const fs::path path = started.path;
    const ino_t inode = started.inode;
    auto thread = spawn_thread("single-instance", [listener = std::move(started),
                                                   sender = std::move(sender), stop]() mutable {
        serve_single_instance(std::move(listener), std::move(sender), std::move(stop));
    });
    if (!thread) {
        remove_socket_file(Listener{FileDescriptor(), path, inode});
        return std::unexpected(
            IoError{std::error_code(EAGAIN, std::system_category()), thread.error().message()});
    }
    return InstanceAcquired{std::make_unique<SingleInstanceLock>(
        std::move(receiver), path, std::move(stop), std::move(*thread))};
}

std::shared_ptr<InstanceSignals> make_instance_signals(std::unique_ptr<SingleInstanceLock> lock) {
    return std::make_shared<LockSignals>(std::move(lock));
}

std::shared_ptr<InstanceSignals> make_inert_instance_signals() {
    return std::make_shared<InertSignals>();
}

}  // namespace qm::platform
