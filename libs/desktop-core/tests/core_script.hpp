#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/core_update.hpp>

// The core's test harness: a state, a fake clock, messages in and whole command lists out.
//
//     Script script;
//     script.start_signed_in("alice");
//     script.advance(500);
//     EXPECT_TRUE(same_commands(script.send(msg::Tick{}), commands(cmd::After{1000})));
namespace qm::core::testing {

// The wall clock at the start of every script: 2023-11-14T22:13:20Z.
inline constexpr std::int64_t start_unix_ms = 1'700'000'000'000;
inline constexpr std::int64_t start_unix_s = start_unix_ms / 1000;
inline constexpr std::uint64_t start_mono_ms = 50'000;

// An unsigned JWT whose payload is `payload_json`, base64url without padding.
std::string id_token_with_payload(std::string_view payload_json);
// One whose claims are {"sub": sub, "exp": exp}.
std::string id_token_for(std::string_view sub, std::int64_t exp);

// A session of `subject` expiring at `expires_at` (seconds since 1970). The tokens are
// "access-<tag>", "refresh-<tag>" and an ID token with those claims.
SignedInSession session_of(std::string_view subject, std::int64_t expires_at,
                           std::string_view tag = "1");

// What the start-up load gives with a restored login and nothing else.
StartupData startup_with(SignedInSession session);

struct Script {
    CoreState state;
    Now now = Now::at(start_mono_ms, start_unix_ms);

    std::vector<CoreCommand> send(CoreMessage message) {
        return core_update(state, std::move(message), now);
    }
    // Moves both clocks on.
    void advance(std::uint64_t ms) {
        now = Now::at(now.mono_ms + ms, now.unix_ms() + static_cast<std::int64_t>(ms));
    }
    // Started with default settings and a restored session of `subject` valid for an hour;
    // returns its commands.
    std::vector<CoreCommand> start_signed_in(std::string_view subject = "alice");
    std::vector<CoreCommand> start_signed_out();
};

// A command list from move-only commands (an initializer list would copy).
template <class... Command>
std::vector<CoreCommand> commands(Command&&... command) {
    std::vector<CoreCommand> list;
    list.reserve(sizeof...(command));
    (list.emplace_back(std::forward<Command>(command)), ...);
    return list;
}

inline cmd::Audio audio(domain::AudioCommand command) {
    return cmd::Audio{std::move(command)};
}
inline cmd::Api api(ApiRequest request) {
    return cmd::Api{std::move(request)};
}

// One line per command, for failure messages.
std::string describe(const std::vector<CoreCommand>& list);

// Equal lists, element by element; on failure both lists are shown.
::testing::AssertionResult same_commands(const std::vector<CoreCommand>& actual,
                                         const std::vector<CoreCommand>& expected);

}  // namespace qm::core::testing
