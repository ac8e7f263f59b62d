#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/domain/audio_command.hpp>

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

// Why the active lane moved; decides whether an activation sound plays.
enum class PlaybackReason : std::uint8_t {
    Manual = 0,
    VoteStarted = 1,
    VoteSwitched = 2,
    VoteRepeated = 3,
    VoteQuiet = 4,
    PickExpired = 5,
    VotingEnabled = 6,
    EffectRemoved = 7,
    ResentOnBuild = 8,
    BuildFailed = 9,
    EngineResync = 10,
};

// One audio command that moves the engine's active lane, and why.
struct PlaybackChange {
    domain::AudioCommand command;
    PlaybackReason reason = PlaybackReason::Manual;
    friend bool operator==(const PlaybackChange&, const PlaybackChange&) = default;
};

// Which effect the main output plays, why, and until when. Every activation is numbered with a
// token that the engine reports back, so reports about an older activation are ignored. A manual
// activation plays until it is replaced; a chat pick is timed, and both the engine (through the
// activation's duration) and Tick (expire_pick) end it at `until`. Times are monotonic
// milliseconds. Nothing here fails: reports that do not match the token or the selection are
// ignored.
//
//     Playback playback;
//     auto change = playback.activate("fx-1", std::nullopt, PlaybackReason::Manual);
//     // change->command: Activate{.token = 1, .effect = "fx-1"}
struct Playback {
    static constexpr std::size_t max_recent_votes = 64;

    std::optional<PendingActivation> waiting;
    std::deque<std::string> recent_vote_ids;  // votes already applied, oldest first
    std::optional<std::string> selected;      // none: the dry voice
    std::optional<ChatPick> chat_pick;
    std::uint64_t next_token = 0;  // the token of the latest activation

    // The one place a new activation is made: the next token, the selection (none: the dry
    // voice), timed when a duration is given.
    std::optional<PlaybackChange> activate(std::optional<std::string> selection,
                                           std::optional<std::uint64_t> duration_ms,
                                           PlaybackReason reason);
    // Back to the dry voice when an effect is selected.
    std::optional<PlaybackChange> stop(PlaybackReason reason);
    // A viewer's vote that chat picked, playing for `remaining_ms` from `now_ms`; `announce` is
    // false for a vote replayed from the channel configuration.
    std::optional<PlaybackChange> activate_for_vote(std::string_view vote_id,
                                                    std::string_view effect,
                                                    std::uint64_t remaining_ms,
                                                    std::uint64_t now_ms, bool announce);
    void remember_vote(std::string_view vote_id);
    bool knows_vote(std::string_view vote_id) const noexcept;
    // Ends the chat pick once `until` is reached (the engine normally did already).
    std::optional<PlaybackChange> expire_pick(std::uint64_t now_ms);

    // Engine reports.
    void on_lane_missing(std::string_view effect, std::uint64_t token);
    std::optional<PlaybackChange> on_engine_status(const std::optional<std::string>& effect,
                                                   std::uint64_t token, bool selected_ready,
                                                   std::uint64_t now_ms);
    std::optional<PlaybackChange> on_lane_built(std::string_view effect, std::uint64_t now_ms);
    std::optional<PlaybackChange> on_lane_failed(std::string_view effect);
    // The engine lost its scheduled actions: the chat pick's end is scheduled again.
    std::optional<PlaybackChange> on_engine_restarted(std::uint64_t now_ms) const;
    // The effect left the library.
    std::optional<PlaybackChange> forget_effect(std::string_view effect);

    friend bool operator==(const Playback&, const Playback&) = default;
};

}  // namespace qm::core
