#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "demo_channel.hpp"

// What the stand-ins remember while they run: the channel as the streamer and the viewers change
// it, the sign-in codes handed out and not yet exchanged, and the faults a test asked for.
// [any thread]
namespace qm::stand_ins {

class StandInState {
  public:
    explicit StandInState(DemoChannel channel) : channel_(std::move(channel)) {}

    // The parts nobody changes.
    const api::AppConfig& app_config() const noexcept { return channel_.app_config; }
    const api::ServiceInformation& service() const noexcept { return channel_.service; }
    const api::HelixUser& helix_user() const noexcept { return channel_.helix_user; }
    const std::vector<api::UserExtension>& extensions() const noexcept {
        return channel_.extensions;
    }

    api::ChannelConfigurationDto configuration(Timestamp now) const;
    api::ChannelConfigurationDto update_configuration(const api::ChannelConfigurationPatch& patch,
                                                      Timestamp now);

    std::vector<api::VoiceEffectDto> effects() const;
    std::optional<api::VoiceEffectWithVotesDto> effect(std::string_view id) const;
    // Needs a type and a title; none without them.
    std::optional<api::VoiceEffectDto> create_effect(const api::VoiceEffectPatch& patch,
                                                     Timestamp now);
    std::optional<api::VoiceEffectWithVotesDto> update_effect(std::string_view id,
                                                              const api::VoiceEffectPatch& patch,
                                                              Timestamp now);
    bool delete_effect(std::string_view id);

    // A viewer's vote for the effect with that id (or, failing that, the first of that type);
    // none when there is no such effect. It becomes the configuration's last vote.
    std::optional<api::VoteWithVoterDto> cast_vote(std::string_view effect, std::string_view voter,
                                                   Timestamp now);

    // A fresh sign-in code remembered with its PKCE challenge; taking it forgets it.
    std::string issue_code(std::string challenge);
    std::optional<std::string> take_challenge(const std::string& code);

    JsonValue active_extensions() const;
    void set_active_extensions(JsonValue active);

    // The next `count` web API requests answer 503.
    void fail_next_api_requests(std::uint32_t count);
    bool take_api_failure();

    // While held, web API requests wait for their answers, as from a server that is slow to
    // answer; released, they are answered.
    void hold_api(bool held);
    bool api_held() const;

  private:
    mutable std::mutex mutex_;
    DemoChannel channel_;
    std::map<std::string, std::vector<api::VoteWithVoterDto>, std::less<>> votes_;
    std::map<std::string, std::string> codes_;
    std::optional<JsonValue> active_extensions_;
    std::uint32_t api_failures_ = 0;
    bool api_held_ = false;
    std::uint64_t next_id_ = 1;
};

}  // namespace qm::stand_ins
