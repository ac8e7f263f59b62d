#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Every way the guided OBS set-up or the muting of the microphone sources can stop. The set-up
// job makes the connection kinds from the client's errors; the step machines make the kinds that
// come from OBS's answers. The go-live screen shows one headline and one detail text per error.
//
//     ObsSetupError error = setup_error::Unreachable{.host = "localhost", .port = 4455};
//     error.headline();     // "Can't reach OBS"
//     error.detail_text();  // "Nothing answered at localhost:4455. Make sure OBS is running, …"
namespace qm::obs {

namespace setup_error {

// The address that was tried.
struct Unreachable {
    std::string host{};
    std::uint16_t port = 0;
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
};
struct PasswordRequired {
    friend bool operator==(const PasswordRequired&, const PasswordRequired&) = default;
};
struct WrongPassword {
    friend bool operator==(const WrongPassword&, const WrongPassword&) = default;
};
// `version` is OBS's version text when known; `minimum` the lowest major version that works.
struct TooOld {
    std::optional<std::string> version{};
    std::uint32_t minimum = 0;
    friend bool operator==(const TooOld&, const TooOld&) = default;
};
// OBS's platform word, possibly empty.
struct UnsupportedPlatform {
    std::string platform{};
    friend bool operator==(const UnsupportedPlatform&, const UnsupportedPlatform&) = default;
};
struct NoAppCapture {
    bool macos = false;
    friend bool operator==(const NoAppCapture&, const NoAppCapture&) = default;
};
struct ConnectionLost {
    friend bool operator==(const ConnectionLost&, const ConnectionLost&) = default;
};
// The obs-websocket request type that failed (empty when the job reports the failure itself).
struct Refused {
    std::string request{};
    std::optional<std::string> comment{};
    std::uint16_t code = 0;
    friend bool operator==(const Refused&, const Refused&) = default;
};

}  // namespace setup_error

struct ObsSetupError {
    // In this order: the index selects the headline.
    using Kind = std::variant<setup_error::Unreachable, setup_error::PasswordRequired,
                              setup_error::WrongPassword, setup_error::TooOld,
                              setup_error::UnsupportedPlatform, setup_error::NoAppCapture,
                              setup_error::ConnectionLost, setup_error::Refused>;

    template <class K>
    requires std::constructible_from<Kind, K> ObsSetupError(K kind)
        : kind(std::move(kind)) {}  // NOLINT(google-explicit-constructor)

    Kind kind;

    std::string_view headline() const noexcept;
    std::string detail_text() const;

    friend bool operator==(const ObsSetupError&, const ObsSetupError&) = default;
};

// Where newer versions of OBS can be downloaded; the "too old" detail names it.
inline constexpr std::string_view obs_download_host = "obsproject.com";

}  // namespace qm::obs
