#include <chrono>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <quillmarsh/platform/single_instance.hpp>
#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr const char* peer = QM_PLATFORM_TEST_PEER;

// Waits (up to a generous limit, so a broken build fails instead of hanging) for a message.
std::optional<InstanceMessage> wait_for_message(SingleInstanceLock& lock) {
    for (int i = 0; i < 1000; ++i) {
        if (auto message = lock.try_take()) {
            return message;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

std::unique_ptr<SingleInstanceLock> acquire(const std::filesystem::path& socket) {
    const std::vector<std::string> args = {"first"};
    auto claim = acquire_single_instance(socket, args);
    if (!claim || !std::holds_alternative<InstanceAcquired>(*claim)) {
        ADD_FAILURE() << "not acquired: " << (claim ? "handed over" : claim.error().message());
        return nullptr;
    }
    return std::move(std::get<InstanceAcquired>(*claim).lock);
}

int raw_socket_at(const std::filesystem::path& path, bool listen_on_it) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (listen_on_it) {
        EXPECT_EQ(::listen(fd, 8), 0);
    }
    return fd;
}

int connect_raw(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Sends `bytes` as one client and waits until the instance closed the connection, which it
// does only after handling the message.
void send_raw(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = connect_raw(path);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(SingleInstance, SecondLaunchHandsItsArgumentsOverAndExitsZero) {
    TempDir dir;
    const auto socket = dir / "run" / "quillmarsh" / std::string(instance_name);
    auto lock = acquire(socket);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(mode_of(socket.parent_path()), 0700u);
    EXPECT_EQ(mode_of(socket), 0600u);

    const auto second =
        testing::run_child({peer, "hand-over", socket.string(), "a", "b c", "grün"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(wait_for_message(*lock),
              (InstanceMessage{.cmd = "focus", .args = {peer, "a", "b c", "grün"}}));

    // The shell's port reports each waiting message on one poll.
    auto signals = make_instance_signals(std::move(lock));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            testing::run_child({peer, "hand-over", socket.string(), std::to_string(i)}).exit_code,
            0);
    }
    int polls = 0;
    for (int i = 0; i < 1000 && polls < 3; ++i) {
        if (signals->poll_message()) {
            ++polls;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(polls, 3);
    EXPECT_FALSE(signals->poll_message());
    EXPECT_FALSE(make_inert_instance_signals()->poll_message());
}

TEST(SingleInstance, HandsOverWhileTheFirstInstanceIsTooBusyToAccept) {
    TempDir dir;
    const auto socket = dir / "s";
    const int listener = raw_socket_at(socket, true);  // never accepts until the launch is over

    const auto second = testing::run_child({peer, "hand-over", socket.string(), "x"});
    EXPECT_EQ(second.exit_code, 0);

    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(read_instance_line(connection),
              "{\"cmd\":\"focus\",\"args\":[\"" + std::string(peer) + "\",\"x\"]}\n");
    ::close(connection);
    ::close(listener);
}

TEST(SingleInstance, SocketLeftByACrashIsReplaced) {
    TempDir dir;
    const auto socket = dir / "private" / "s";
    std::filesystem::create_directory(dir / "private");
    ::chmod((dir / "private").c_str(), 0755);
    ::close(raw_socket_at(socket, false));  // the file stays, nobody listens
    ASSERT_TRUE(std::filesystem::exists(socket));

    auto lock = acquire(socket);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(mode_of(dir / "private"), 0700u);
    EXPECT_EQ(testing::run_child({peer, "hand-over", socket.string()}).exit_code, 0);
    EXPECT_EQ(wait_for_message(*lock), (InstanceMessage{.cmd = "focus", .args = {peer}}));

    // Dropping the lock removes the socket; the next start owns the name again.
    lock.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_NE(acquire(socket), nullptr);
}

TEST(SingleInstance, NameHeldByAForeignSocketEndsInAddressInUseAfterTheRetries) {
    TempDir dir;
    const auto socket = dir / "s";
    // A datagram socket: the name is taken, yet no handover can connect to it.
    const int foreign = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(foreign, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::vector<std::string> args = {"first"};
    const auto claim = acquire_single_instance(socket, args);
    ASSERT_FALSE(claim.has_value());
    EXPECT_EQ(claim.error().code.value(), EADDRINUSE);
    EXPECT_TRUE(std::filesystem::exists(socket));  // somebody else's: left alone
    ::close(foreign);
}

// The socket's folder and mode keep other users out; should they be opened all the same (a
// folder shared by mistake), a message of another user is still dropped unread. Changing to
// another user needs root; without it the test is skipped.
TEST(SingleInstance, AMessageOfAnotherUserIsDropped) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running a peer under another user id needs root";
    }
    TempDir dir;
    const auto socket = dir / "run" / "s";
    auto lock = acquire(socket);
    ASSERT_NE(lock, nullptr);
    for (const auto& folder : {dir.path(), dir / "run"}) {
        ::chmod(folder.c_str(), 0777);
    }
    ::chmod(socket.c_str(), 0666);

    const auto as_user = [&](const char* uid) {
        return testing::run_child({"setpriv", std::string("--reuid=") + uid,
                                   std::string("--regid=") + uid, "--clear-groups", peer, "focus",
                                   socket.string(), "from", uid});
    };
    // The peer returns once the instance closed its connection, after handling it.
    const auto other = as_user("65534");
    ASSERT_EQ(other.exit_code, 0);
    EXPECT_EQ(lock->try_take(), std::nullopt);
    const auto same = as_user("0");
    ASSERT_EQ(same.exit_code, 0);
    EXPECT_EQ(lock->try_take(), (InstanceMessage{.cmd = "focus", .args = {"from", "0"}}));
}

TEST(SingleInstance, OnlyTheFirstLineOfAFocusMessageCounts) {
    TempDir dir;
    const auto socket = dir / "s";
    auto lock = acquire(socket);
    ASSERT_NE(lock, nullptr);
    // A client that never writes holds only its own reader.
    const int silent = connect_raw(socket);

    const struct {
        std::string bytes;
        std::optional<InstanceMessage> delivered;
    } cases[] = {
        {R"({"cmd":"focus","args":["no line feed"]})", InstanceMessage{"focus", {"no line feed"}}},
        {"{\"cmd\":\"focus\",\"args\":[\"crlf\"]}\r\n", InstanceMessage{"focus", {"crlf"}}},
        {"{\"cmd\":\"focus\",\"args\":[\"one\"]}\n{\"cmd\":\"focus\",\"args\":[\"two\"]}\n",
         InstanceMessage{"focus", {"one"}}},
        {"{\"cmd\":\"Focus\",\"args\":[]}\n", std::nullopt},
        {"{\"cmd\":\"quit\",\"args\":[]}\n", std::nullopt},
        {"{\"cmd\":\"focus\",\"args\":[\"" + std::string(70'000, 'x') + "\"]}\n", std::nullopt},
        {"not json\n", std::nullopt},
    };
    for (const auto& c : cases) {
        send_raw(socket, c.bytes);
        EXPECT_EQ(lock->try_take(), c.delivered) << c.bytes.substr(0, 40);
        EXPECT_EQ(lock->try_take(), std::nullopt);
    }
    ::close(silent);
}

}  // namespace
}  // namespace qm::platform
