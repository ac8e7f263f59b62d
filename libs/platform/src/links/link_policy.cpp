/*
 * Decides which links may be opened and hands those to an external program. PolicyLinkOpener asks
 * LinkPolicy::check first and calls its launcher only after a pass; a launch failure comes back as
 * an Open error. XdgOpenLauncher returns once the child process is spawned, so success means that
 * the program started, not that a page appeared.
 */
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <quillmarsh/base/ascii_text.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/platform/link_policy.hpp>

// POSIX leaves this declaration to the program; it passes our environment on to the child.
extern char** environ;

namespace qm::platform {

namespace {

constexpr std::string_view settings_scheme = "x-apple.systempreferences";

bool is_loopback(const Link& link) {
    // Names are compared with "localhost" alone, because a name such as 127.example.com would also
    // match the "127." prefix below.
    if (!link.host_is_ip_address) {
        return equals_ignoring_ascii_case(link.host, "localhost");
    }
    // The parser serialises IPv4 hosts in dotted decimal and IPv6 hosts compressed.
    return link.host.starts_with("127.") || link.host == "[::1]";
}

std::optional<WebOrigin> origin_of(const Link& link) {
    if (link.host.empty()) {
        return std::nullopt;
    }
    return WebOrigin{link.scheme, link.host, link.port};
}

class XdgOpenLauncher final : public LinkLauncher {
  public:
    explicit XdgOpenLauncher(std::string program) : program_(std::move(program)) {}

    std::expected<void, std::string> open_in_browser(const Link& link) override {
        return launch(link.href);
    }
    std::expected<void, std::string> open_with_scheme_handler(const Link& link) override {
        return launch(link.href);
    }

  private:
    std::expected<void, std::string> launch(const std::string& link) const {
        // The link is one argument of its own and no shell is involved, so characters such as & or
        // ; in it have no special meaning.
        std::vector<char*> argv = {const_cast<char*>(program_.c_str()),
                                   const_cast<char*>(link.c_str()), nullptr};
        pid_t pid = 0;
        // posix_spawnp returns the error number itself; errno is not the place to look.
        const int error =
            ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
        if (error != 0) {
            return std::unexpected(program_ + ": " + std::strerror(error));
        }
        // Nothing waits for the page; the launcher's exit is collected so it leaves no zombie.
        auto reaper = qm::spawn_thread("link-launcher", [pid]() noexcept {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
        // The program is already running, so failing to start the thread does not make the launch
        // a failure.
        if (reaper) {
            reaper->detach();
        }
        return {};
    }

    std::string program_;
};

class PolicyLinkOpener final : public LinkOpener {
  public:
    PolicyLinkOpener(LinkPolicy policy, std::shared_ptr<LinkLauncher> launcher)
        : policy_(std::move(policy)), launcher_(std::move(launcher)) {}

    std::expected<void, OpenUrlError> open_link(const Link& link) override {
        if (auto allowed = policy_.check(link); !allowed) {
            return allowed;
        }
        auto opened = link.scheme == settings_scheme ? launcher_->open_with_scheme_handler(link)
                                                     : launcher_->open_in_browser(link);
        if (!opened) {
            return std::unexpected(
                OpenUrlError{OpenUrlError::Kind::Open, std::move(opened.error())});
        }
        return {};
    }

  private:
    const LinkPolicy policy_;
    std::shared_ptr<LinkLauncher> launcher_;
};

}  // namespace

std::string OpenUrlError::message() const {
    switch (kind) {
        case Kind::SchemeNotAllowed:
            return "scheme `" + detail + "` is not allowed";
        case Kind::PlainHttp:
            return "plain http is only allowed to 127.0.0.1 in dev builds";
        case Kind::Open:
            return "could not open the url: " + detail;
    }
    // Reached only by a kind that the switch does not name.
    return detail;
}

std::optional<WebOrigin> loopback_http_origin(const Link& link) {
    if (link.scheme != "http" || !is_loopback(link)) {
        return std::nullopt;
    }
    return origin_of(link);
}

std::expected<void, OpenUrlError> LinkPolicy::check(const Link& link) const {
    // The dev origin passes whatever dev_build_ says, but only with the same origin: another port
    // falls through to check_scheme. dev_origin_ must be tested first, since two empty optionals
    // compare equal and an http link without a host would pass when no dev origin is set.
    if (link.scheme == "http" && dev_origin_ && origin_of(link) == dev_origin_) {
        return {};
    }
    return check_scheme(link, dev_build_);
}

std::expected<void, OpenUrlError> LinkPolicy::check_scheme(const Link& link, bool dev_build) {
    if (link.scheme == "https" || link.scheme == settings_scheme) {
        return {};
    }
    if (link.scheme == "http") {
        if (dev_build && link.host_is_ip_address && link.host == "127.0.0.1") {
            return {};
        }
        return std::unexpected(OpenUrlError{OpenUrlError::Kind::PlainHttp, {}});
    }
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, link.scheme});
}

std::shared_ptr<LinkLauncher> make_xdg_open_launcher(std::string program) {
    return std::make_shared<XdgOpenLauncher>(std::move(program));
}

std::shared_ptr<LinkOpener> make_link_opener(LinkPolicy policy,
                                             std::shared_ptr<LinkLauncher> launcher) {
    return std::make_shared<PolicyLinkOpener>(std::move(policy), std::move(launcher));
}

}  // namespace qm::platform
