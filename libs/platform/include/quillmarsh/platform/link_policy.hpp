#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace qm::platform {

// A link as the policy judges it and the launcher opens it. Nothing here reads URL text: the
// caller parses a web link with the networking library's URL type and hands over its parts; a
// link whose scheme that type does not take (the system settings scheme, mailto:) carries its
// scheme alone, with no host.
//
//     const auto url = net::Url::parse(text);
//     const Link link{.href = url->href(), .scheme = url->scheme(), .host = url->host(),
//                     .host_is_ip_address = url->host_is_ip_address(),
//                     .port = url->port_or_default()};
struct Link {
    std::string href;    // the whole link, as the browser or the scheme's handler receives it
    std::string scheme;  // in lower case
    // The host as the URL parser serialises it ("example.com", "127.0.0.1", "[::1]"); empty for
    // a link without one.
    std::string host;
    bool host_is_ip_address = false;
    std::uint16_t port = 0;  // the written port, else the scheme's default

    friend bool operator==(const Link&, const Link&) = default;
};

// Why a link was not opened.
struct OpenUrlError {
    enum class Kind { SchemeNotAllowed, PlainHttp, Open };
    Kind kind;
    std::string detail;  // the scheme, or the launcher's error

    // "scheme `mailto` is not allowed", "plain http is only allowed to 127.0.0.1 in dev builds",
    // "could not open the url: ...".
    std::string message() const;
    friend bool operator==(const OpenUrlError&, const OpenUrlError&) = default;
};

// A web origin: scheme, host and port (the scheme's default port when none is written).
struct WebOrigin {
    std::string scheme;
    std::string host;
    std::uint16_t port;
    friend bool operator==(const WebOrigin&, const WebOrigin&) = default;
};

// The origin of a plain-http link to a loopback host (127.0.0.0/8, ::1 or "localhost").
std::optional<WebOrigin> loopback_http_origin(const Link& link);

// Which links may be opened: https anywhere, the macOS settings scheme, plain http only to one
// local development server (the dev origin) or, in dev builds, to 127.0.0.1. Immutable once
// wired; [any thread].
//
//     LinkPolicy policy;
//     policy.allow_dev_origin(api_base_link);
//     if (auto ok = policy.check(link); !ok) { log(ok.error().message()); }
class LinkPolicy {
  public:
    explicit LinkPolicy(bool dev_build = false) : dev_build_(dev_build) {}

    void allow_dev_origin(const Link& link) { dev_origin_ = loopback_http_origin(link); }
    std::expected<void, OpenUrlError> check(const Link& link) const;
    static std::expected<void, OpenUrlError> check_scheme(const Link& link, bool dev_build);

    const std::optional<WebOrigin>& dev_origin() const noexcept { return dev_origin_; }

  private:
    std::optional<WebOrigin> dev_origin_;
    bool dev_build_;
};

// Starts the program that shows a link. Never through a shell: the link is one argument.
class LinkLauncher {
  public:
    virtual ~LinkLauncher() = default;
    // In the user's default web browser.
    virtual std::expected<void, std::string> open_in_browser(const Link& link) = 0;
    // With the system's default handler of the link's scheme.
    virtual std::expected<void, std::string> open_with_scheme_handler(const Link& link) = 0;
};

// xdg-open (or the given program) started with the link as its only argument; success means the
// program was started. Its exit is collected in the background.
std::shared_ptr<LinkLauncher> make_xdg_open_launcher(std::string program = "xdg-open");

// The port through which the application opens links.
class LinkOpener {
  public:
    virtual ~LinkOpener() = default;
    // Checks the link against the policy, then starts the browser or handler. [any thread]
    virtual std::expected<void, OpenUrlError> open_link(const Link& link) = 0;
};

std::shared_ptr<LinkOpener> make_link_opener(LinkPolicy policy,
                                             std::shared_ptr<LinkLauncher> launcher);

}  // namespace qm::platform
