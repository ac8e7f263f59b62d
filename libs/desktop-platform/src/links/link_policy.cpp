/*
 * Decides which links may leave the application and hands the permitted ones to an external
 * program. open_link asks LinkPolicy first and reaches the launcher only on success; the scheme
 * then selects the launcher method. The policy lets https and the settings scheme through, and
 * plain http only for the wired dev origin or, in dev builds, for 127.0.0.1. The launcher starts
 * its program directly and does not wait for it, so success means that the program started, not
 * that a page opened.
 */
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/desktop-platform/link_policy.hpp>

#include "ascii_text.hpp"

extern char** environ;

namespace qm::platform {

namespace {

constexpr std::string_view settings_scheme = "x-apple.systempreferences";

bool is_loopback(const interim::Url& url) {
    switch (url.host_kind) {
        case interim::HostKind::Ipv4:
            return (url.ipv4 >> 24) == 127;
        case interim::HostKind::Ipv6:
            return url.ipv6 == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
        case interim::HostKind::Domain:
            return equals_ignoring_ascii_case(url.host, "localhost");
        default:
            return false;
    }
}

std::optional<WebOrigin> origin_of(const interim::Url& url) {
    const auto port = url.port_or_known_default();
    if (url.host_kind == interim::HostKind::None || !port) {
        return std::nullopt;
    }
    return WebOrigin{url.scheme, url.host, *port};
}

class XdgOpenLauncher final : public LinkLauncher {
  public:
    explicit XdgOpenLauncher(std::string program) : program_(std::move(program)) {}

    std::expected<void, std::string> open_in_browser(const interim::Url& url) override {
        return launch(url.to_string());
    }
    std::expected<void, std::string> open_with_scheme_handler(const interim::Url& url) override {
        return launch(url.to_string());
    }

  private:
    std::expected<void, std::string> launch(const std::string& link) const {
        // The link is a single argv entry and no shell reads it, so characters such as ';' or '$('
        // have no effect. The pointers stay valid because program_ and link outlive the call.
        std::vector<char*> argv = {const_cast<char*>(program_.c_str()),
                                   const_cast<char*>(link.c_str()), nullptr};
        pid_t pid = 0;
        const int error =
            ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
        // posix_spawnp returns the error number itself and does not report through errno.
        if (error != 0) {
            return std::unexpected(program_ + ": " + std::strerror(error));
        }
        // Nothing waits for the page; the launcher's exit is collected so it leaves no zombie.
        auto reaper = qm::spawn_thread("link-launcher", [pid]() noexcept {
            int status = 0;
            // A signal can interrupt waitpid before the child has ended, so EINTR means try again.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
        if (reaper) {
            // Detaching lets launch return at once; the thread holds only a copy of pid and does
            // not depend on this object.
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

    std::expected<void, OpenUrlError> open_link(const interim::Url& url) override {
        // The check must stay ahead of the launcher calls, as the launcher tests nothing itself.
        if (auto allowed = policy_.check(url); !allowed) {
            return allowed;
        }
        auto opened = url.scheme == settings_scheme ? launcher_->open_with_scheme_handler(url)
                                                    : launcher_->open_in_browser(url);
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
    return detail;
}

std::optional<WebOrigin> loopback_http_origin(const interim::Url& url) {
    if (url.scheme != "http" || !is_loopback(url)) {
        return std::nullopt;
    }
    return origin_of(url);
}

std::expected<void, OpenUrlError> LinkPolicy::check(const interim::Url& url) const {
    // An exact match of scheme, host and port. dev_origin_ is tested first because two empty
    // optionals would compare equal.
    if (url.scheme == "http" && dev_origin_ && origin_of(url) == dev_origin_) {
        return {};
    }
    return check_scheme(url, dev_build_);
}

std::expected<void, OpenUrlError> LinkPolicy::check_scheme(const interim::Url& url,
                                                           bool dev_build) {
    if (url.scheme == "https" || url.scheme == settings_scheme) {
        return {};
    }
    if (url.scheme == "http") {
        if (dev_build && url.host_kind == interim::HostKind::Ipv4 && url.ipv4 == 0x7f000001) {
            return {};
        }
        return std::unexpected(OpenUrlError{OpenUrlError::Kind::PlainHttp, {}});
    }
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::SchemeNotAllowed, url.scheme});
}

std::shared_ptr<LinkLauncher> make_xdg_open_launcher(std::string program) {
    return std::make_shared<XdgOpenLauncher>(std::move(program));
}

std::shared_ptr<LinkOpener> make_link_opener(LinkPolicy policy,
                                             std::shared_ptr<LinkLauncher> launcher) {
    return std::make_shared<PolicyLinkOpener>(std::move(policy), std::move(launcher));
}

}  // namespace qm::platform
