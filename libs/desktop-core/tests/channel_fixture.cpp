/*
 * Builds sample effects, configurations and votes, and puts a script into a signed-in channel
 * whose periodic checks are out of reach. API answers and votes go in through send as messages, so
 * tests drive the core by its usual entry. The constructor sets the clock first, then signs in,
 * and only then adjusts the session, which does not exist earlier.
 */
#include "channel_fixture.hpp"

#include <limits>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::core::testing {

api::VoiceEffectDto fx(std::string id, std::string type, std::int32_t position,
                       std::optional<bool> in_extension) {
    api::VoiceEffectDto dto;
    dto.id = std::move(id);
    dto.type = std::move(type);
    dto.title = dto.id;
    dto.position = position;
    dto.duration_ms = 12'000;
    dto.cooldown_ms = 30'000;
    dto.in_extension = in_extension;
    return dto;
}

std::vector<api::VoiceEffectDto> reversed_library(std::size_t count) {
    std::vector<api::VoiceEffectDto> effects;
    for (std::size_t i = 0; i < count; ++i) {
        // The zero keeps text order equal to index order up to 99. With a count of 3, "fx-00" gets
        // position 2 and "fx-02" gets position 0.
        const std::string id = (i < 10 ? "fx-0" : "fx-") + std::to_string(i);
        effects.push_back(fx(id, "robot", static_cast<std::int32_t>(count - 1 - i)));
    }
    return effects;
}

api::ChannelConfigurationDto voting(bool enabled) {
    api::ChannelConfigurationDto dto;
    dto.fields = api::ChannelConfigurationFieldsDto{
        .id = "config-1",
        .created_at = {},
        .updated_at = {},
        .voting_is_enabled = enabled,
        .cooldown_ms = 30'000,
        .chat_message = "Thanks!",
        .user_id = "alice",
    };
    return dto;
}

api::VoteWithVoterDto vote_for(std::string id, std::optional<std::string> effect,
                               std::int64_t created_unix_ms) {
    api::VoteWithVoterDto dto;
    dto.vote.id = std::move(id);
    dto.vote.channel_id = "alice";
    dto.vote.voice_effect_id = std::move(effect);
    // Only the UTC part is used, so the monotonic 0 has no effect on the vote.
    const Now at = Now::at(0, created_unix_ms);
    dto.vote.created_at = at.utc;
    dto.vote.updated_at = at.utc;
    return dto;
}

ChannelScript::ChannelScript() {
    now = Now::at(1'000, start_unix_ms);
    state.updater.next_check_at = std::numeric_limits<std::uint64_t>::max();
    start_signed_in();
    SessionState* session = state.session();
    session->validate_at = std::numeric_limits<std::uint64_t>::max();
    session->refresh_at = std::numeric_limits<std::uint64_t>::max();
    state.updater.state = updater_state::Checking{};
    state.app_config_loading = true;
    // The link is up and its first hello came, so Ticks stay quiet about it.
    send(msg::Realtime{api::RealtimeHello{.server_time = now.utc, .heartbeat_seconds = 1'000'000}});
}

std::vector<CoreCommand> ChannelScript::load(std::vector<api::VoiceEffectDto> effects,
                                             api::ChannelConfigurationDto configuration) {
    answer(api_resp::ChannelConfiguration{std::move(configuration)});
    return answer(api_resp::VoiceEffects{std::move(effects)});
}

std::vector<CoreCommand> ChannelScript::vote(const api::VoteWithVoterDto& v) {
    // Encoding the vote and reading it back gives the frame a plain JSON payload, so the core has
    // to decode it as it would a received one. The event id follows from the vote id: sending "v1"
    // twice repeats "event-v1".
    const auto text = api::encode(v);
    EXPECT_TRUE(text.has_value());
    JsonReader reader(*text);
    auto payload = reader.read_value();
    EXPECT_TRUE(payload.has_value());
    return send(msg::Realtime{api::RealtimeEventFrame{
        .id = "event-" + v.vote.id, .topic = api::RealtimeTopic::Vote, .payload = *payload}});
}

}  // namespace qm::core::testing
