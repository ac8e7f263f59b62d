/*
 * Checks the text form of the message that one launch passes to another, and the choice of the
 * socket path it travels through. The format tests do no I/O: a message becomes a line and is
 * parsed back, and hand-written lines go straight to the parser. Reading is tested over a real
 * socket pair, with a helper thread as the client and the test thread as the reader. The path
 * tests pass a lambda in place of the environment, so variables set on the machine cannot change
 * the result.
 */
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <quillmarsh/platform/single_instance.hpp>

namespace qm::platform {
namespace {

// The comparison is byte for byte, so key order and the absence of spaces are part of the format.
// A line feed inside an argument is written as an escape, which leaves the closing one as the only
// raw line feed, and non-ASCII text stays unescaped.
TEST(InstanceMessageLine, IsOneLineOfCompactJson) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"a", "b"}, "{\"cmd\":\"focus\",\"args\":[\"a\",\"b\"]}\n"},
        {{}, "{\"cmd\":\"focus\",\"args\":[]}\n"},
        {{"C:\\Quill \"x\"", "tab\there\n", "grün"},
         "{\"cmd\":\"focus\",\"args\":[\"C:\\\\Quill \\\"x\\\"\",\"tab\\there\\n\",\"grün\"]}\n"},
    };
    for (const auto& c : cases) {
        const InstanceMessage message{.cmd = "focus", .args = c.args};
        EXPECT_EQ(instance_message_line(message), c.line);
        EXPECT_EQ(parse_instance_message(c.line), message);
    }
}

// Keys may come in either order and unknown ones are ignored, but a repeated known key is refused
// even when its value is the same. The array form goes by position and needs exactly two elements.
// The command word is not judged here: "Focus" parses and keeps its capital.
TEST(ParseInstanceMessage, AcceptsTheTwoFormsAndNothingElse) {
    const InstanceMessage focus_ab{.cmd = "focus", .args = {"a", "b"}};
    const struct {
        const char* line;
        std::optional<InstanceMessage> expected;
    } cases[] = {
        {R"({"cmd":"focus","args":["a","b"]})", focus_ab},
        {"{\"cmd\":\"focus\",\"args\":[\"a\",\"b\"]}\r\n", focus_ab},
        {" \t{\"args\":[\"a\",\"b\"], \"cmd\":\"focus\"}  \u3000\n", focus_ab},
        {R"({"cmd":"focus","args":["a","b"],"extra":{"x":[1,2]}})", focus_ab},
        {R"(["focus",["a","b"]])", focus_ab},
        {R"({"cmd":"Focus","args":[]})", InstanceMessage{.cmd = "Focus", .args = {}}},
        {R"({"cmd":"focus"})", std::nullopt},
        {R"({"args":["a"]})", std::nullopt},
        {R"({"cmd":"focus","args":["a",1]})", std::nullopt},
        {R"({"cmd":"focus","args":"a"})", std::nullopt},
        {R"({"cmd":"focus","cmd":"focus","args":[]})", std::nullopt},
        {R"({"cmd":"focus","args":[],"args":[]})", std::nullopt},
        {R"({"cmd":"focus","args":[]} trailing)", std::nullopt},
        {R"({"cmd":"focus","args":[]}{})", std::nullopt},
        {R"(["focus",["a"],"more"])", std::nullopt},
        {R"(["focus"])", std::nullopt},
        {R"("focus")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_instance_message(c.line), c.expected) << c.line;
    }
}

// The line read from a connection on which `bytes` were sent before the client closed it.
std::optional<std::string> line_from(const std::string& bytes) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Sending needs its own thread: the longest input may not fit in the socket's buffer, and a
    // blocking send would then wait for a reader that had not started.
    std::thread client([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            // With MSG_NOSIGNAL a closed reading end makes send fail, which ends the loop, instead
            // of raising SIGPIPE and killing the test process.
            const ssize_t n =
                ::send(pair[1], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::shutdown(pair[1], SHUT_WR);
    });
    // The shutdown in the client thread marks the end of the input, which the case without a line
    // feed relies on.
    auto line = read_instance_line(pair[0]);
    ::close(pair[0]);  // the reader stops early on some inputs: let the client's send end
    // The thread still uses pair[1], so that end is closed only after the join.
    client.join();
    ::close(pair[1]);
    return line;
}

TEST(ReadInstanceLine, TakesTheFirstLineOfAtMost64KiB) {
    // 70,000 exceeds the limit of 65,536, so the expected result is a cut line without its line
    // feed, not a refusal.
    const std::string long_line(70'000, 'x');
    const struct {
        std::string bytes;
        std::optional<std::string> line;
    } cases[] = {
        {"{\"cmd\":\"focus\",\"args\":[]}\n", "{\"cmd\":\"focus\",\"args\":[]}\n"},
        {"no line feed", "no line feed"},
        {"first\r\nsecond\n", "first\r\n"},
        {"", ""},
        {long_line + "\n", long_line.substr(0, 65'536)},
        {"bad \xff byte\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_from(c.bytes), c.line) << c.bytes.substr(0, 40);
    }
}

TEST(InstanceSocketPath, PrefersTheRuntimeDirectory) {
    AppPaths paths;
    paths.config_dir = "/home/u/.config/quillmarsh/QuillMarshApp";
    auto env = [](std::optional<std::string> runtime) {
        // The value is captured by copy because the returned lambda outlives the parameter.
        return [runtime](std::string_view name) -> std::optional<std::string> {
            return name == "XDG_RUNTIME_DIR" ? runtime : std::nullopt;
        };
    };
    EXPECT_EQ(instance_socket_path(env("/run/user/1000"), paths),
              "/run/user/1000/quillmarsh/com.quillmarsh.QuillMarshApp.instance");
    // An unset, an empty and a relative value all count as no runtime directory.
    for (const auto& unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                 std::optional<std::string>("relative/run")}) {
        EXPECT_EQ(instance_socket_path(env(unusable), paths),
                  "/home/u/.config/quillmarsh/QuillMarshApp/instance/"
                  "com.quillmarsh.QuillMarshApp.instance");
    }
}

// A socket address holds about 107 bytes: a longer path could not be bound and the program would
// run unguarded, so a fixed short folder of the user's own takes its place.
TEST(InstanceSocketPath, FallsBackToAShortFolderOfTheUserWhenThePathIsTooLong) {
    const auto no_runtime = [](std::string_view) -> std::optional<std::string> {
        return std::nullopt;
    };
    const auto long_runtime = [](std::string_view name) -> std::optional<std::string> {
        return name == "XDG_RUNTIME_DIR" ? std::optional("/run/" + std::string(100, 'r'))
                                         : std::nullopt;
    };
    // The effective user id in the name gives each user a separate folder under the shared /tmp.
    const std::string fallback =
        "/tmp/quillmarsh-" + std::to_string(::geteuid()) + "/com.quillmarsh.QuillMarshApp.instance";
    AppPaths paths;
    // "<config>/instance/<name>" is 107 bytes: the longest path that still fits.
    paths.config_dir = "/home/" + std::string(54, 'u');
    // 6 for "/home/", 54 for the name, 10 for "/instance/" and 37 for the file name make 107; one
    // more "u" gives 108 and switches to the fallback.
    EXPECT_EQ(instance_socket_path(no_runtime, paths).native().size(), 107u);
    EXPECT_EQ(instance_socket_path(no_runtime, paths),
              paths.config_dir / "instance" / "com.quillmarsh.QuillMarshApp.instance");
    paths.config_dir += "u";
    EXPECT_EQ(instance_socket_path(no_runtime, paths), fallback);
    paths.config_dir = "/home/u/.config";
    // The configuration path would fit here, yet a runtime path that is too long leads straight to
    // the /tmp folder.
    EXPECT_EQ(instance_socket_path(long_runtime, paths), fallback);
}

}  // namespace
}  // namespace qm::platform
