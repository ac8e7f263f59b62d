// Reconnect delays: exponential back-off from one second, capped at 30 s, with jitter from a
// SplitMix64 generator (Steele, Lea and Flood, "Fast splittable pseudorandom number generators",
// OOPSLA 2014) seeded per session from the FNV-1a hash of the subject and both clocks, so that
// many clients dropped together do not reconnect in step.
#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

constexpr std::uint64_t connect_timeout_ms = 20'000;
constexpr std::uint64_t reconnect_cap_ms = 30'000;
constexpr std::uint64_t min_reconnect_delay_ms = 1'000;

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint64_t splitmix64_next(std::uint64_t& state) noexcept {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t realtime_jitter_seed(std::string_view subject, const Now& now) noexcept {
    const std::uint64_t halves_swapped = (now.mono_ms << 32) | (now.mono_ms >> 32);
    return fnv1a_64(subject) ^ halves_swapped ^ static_cast<std::uint64_t>(now.unix_ms());
}

void schedule_reconnect(CoreState& state, const Now& now) {
    state.realtime_attempts = saturating_add(state.realtime_attempts, std::uint32_t{1});
    const std::uint64_t z = splitmix64_next(state.realtime_jitter);
    const std::uint64_t cap = backoff_ms(state.realtime_attempts, reconnect_cap_ms);
    const std::uint64_t delay = min_reconnect_delay_ms + z % (cap - min_reconnect_delay_ms + 1);
    state.realtime_link = RealtimeLinkState::Backoff;
    state.realtime_last_frame_at = later(now.mono_ms, delay);
}

void on_realtime_closed(CoreState& state, RealtimeCloseKind kind, const Now& now,
                        Commands& commands) {
    if (state.realtime_link != RealtimeLinkState::Connecting &&
        state.realtime_link != RealtimeLinkState::Connected) {
        return;
    }
    switch (kind) {
        case RealtimeCloseKind::Dropped:
            // The link is gone already: nothing to disconnect, only the retry to plan. The Tick
            // after the reconnect moment connects again.
            schedule_reconnect(state, now);
            return;
        case RealtimeCloseKind::Stopped:
        case RealtimeCloseKind::TokenRejected:
            state.realtime_link = RealtimeLinkState::Stopped;
            if (kind == RealtimeCloseKind::TokenRejected) {
                SessionState* session = state.session();
                if (session != nullptr && !session->refreshing) {
                    commands.push_back(cmd::Api{refresh_session_now(*session)});
                }
            }
            return;
    }
}

void tick_realtime_link(CoreState& state, const Now& now, Commands& commands) {
    switch (state.realtime_link) {
        case RealtimeLinkState::Idle:
        case RealtimeLinkState::Stopped:
            return;
        case RealtimeLinkState::Connecting:
            if (elapsed(now.mono_ms, state.realtime_last_frame_at) >= connect_timeout_ms) {
                schedule_reconnect(state, now);
                commands.push_back(cmd::DisconnectRealtime{});
            }
            return;
        case RealtimeLinkState::Connected:
            if (elapsed(now.mono_ms, state.realtime_last_frame_at) >= state.realtime_timeout_ms) {
                schedule_reconnect(state, now);
                commands.push_back(cmd::DisconnectRealtime{});
            }
            return;
        case RealtimeLinkState::Backoff:
            if (now.mono_ms < state.realtime_last_frame_at) {
                return;
            }
            if (const SessionState* session = state.session()) {
                connect_realtime_if_valid(state, session->session, now, commands);
            } else {
                state.realtime_link = RealtimeLinkState::Idle;
                state.realtime_attempts = 0;
            }
            return;
    }
}

}  // namespace qm::core
