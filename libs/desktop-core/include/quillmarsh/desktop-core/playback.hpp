#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace qm::core {

// An activation parked because the engine reported its lane missing; sent again when the lane is
// built. Times are monotonic milliseconds.
struct PendingActivation {
    bool timed = false;
    std::uint64_t deadline = 0;  // meaningful only when timed
    std::string effect;
    std::uint64_t token = 0;
    friend bool operator==(const PendingActivation&, const PendingActivation&) = default;
};

// The viewer vote that plays, and when it ends (monotonic milliseconds).
struct ChatPick {
    std::string vote_id;
    std::string effect;
    std::uint64_t token = 0;
    std::uint64_t until = 0;
    friend bool operator==(const ChatPick&, const ChatPick&) = default;
};

// Which effect the main output plays, why, and until when. Every activation is numbered with a
// token that the engine reports back, so reports about an older activation are ignored.
struct Playback {
    static constexpr std::size_t max_recent_votes = 64;

    std::optional<PendingActivation> waiting;
    std::deque<std::string> recent_vote_ids;  // votes already applied, oldest first
    std::optional<std::string> selected;      // none: the dry voice
    std::optional<ChatPick> chat_pick;
    std::uint64_t next_token = 0;  // the token of the latest activation

    friend bool operator==(const Playback&, const Playback&) = default;
};

}  // namespace qm::core
