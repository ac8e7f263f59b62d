// Every view model the effects page asks for in one redraw, with a library of 100 effects: the
// library page with a search, the add menu, the position picker, per card its live tag, voting
// state, price label, timing texts and shortened title, the notices, the stage, and the open
// editor's parameter specs, timing and price choices and censor meter. The screens call these on
// every rebuild, so one iteration is the core's share of one frame.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>

namespace {

using namespace qm::core;

// Builds each effect from its index alone, so the library is the same in every run. Types repeat
// every five effects, and positions fall from 100 to 1, the reverse of the order in the vector.
qm::api::VoiceEffectDto effect(int i) {
    static const char* const types[] = {"high-pitch", "robot", "radio", "baby", "censor"};
    qm::api::VoiceEffectDto dto;
    dto.id = "effect-" + std::to_string(i);
    dto.type = types[i % 5];
    dto.title = "Voice number " + std::to_string(i) + " of the channel library";
    dto.position = 100 - i;
    dto.duration_ms = 10'000 + i * 1'000;
    dto.cooldown_ms = 30'000;
    // Every third effect gets a product, with the number chosen by parity: 0 gives 100, 3 gives
    // 1500, 6 gives 100. The other effects keep the default sku, so the label code meets both
    // cases.
    if (i % 3 == 0) {
        dto.sku = "larkmoss_voiceChange_" + std::to_string(i % 2 == 0 ? 100 : 1500);
    }
    dto.settings = qm::JsonValue(qm::JsonObject{{"threshold", 0.4}, {"volume", 0.2}});
    dto.in_extension = i < 9;
    return dto;
}

CoreState effects_page_state() {
    CoreState state;
    std::vector<qm::api::VoiceEffectDto> library;
    for (int i = 0; i < 100; ++i) {
        library.push_back(effect(i));
    }
    state.library = std::move(library);
    // Only the first 32 effects get a lane entry, one of them failed; the other 68 exercise the
    // lookups for an effect without a lane.
    for (int i = 0; i < 32; ++i) {
        LaneEntry& entry = state.lanes["effect-" + std::to_string(i)];
        entry.state = i == 7 ? LaneState::Failed : LaneState::Ready;
    }
    qm::api::ChannelConfigurationDto configuration;
    configuration.fields = qm::api::ChannelConfigurationFieldsDto{.id = "c",
                                                                  .created_at = {},
                                                                  .updated_at = {},
                                                                  .voting_is_enabled = true,
                                                                  .cooldown_ms = 30'000,
                                                                  .chat_message = "Thanks!",
                                                                  .user_id = "u"};
    state.channel_configuration = configuration;
    state.playback.selected = "effect-3";
    state.playback.chat_pick =
        ChatPick{.vote_id = "v", .effect = "effect-3", .token = 1, .until = 10'000};
    for (int i = 0; i < 10; ++i) {
        // The reference binding writes into the entry stored in the map; a plain auto would fill a
        // copy and leave the countdowns unset. Only effect 3, also the selected one, has an end
        // time for playing, and its 13,000 ms equals its own duration, 10,000 + 3 * 1,000. All ten
        // have a cooldown end.
        auto& [playing, cooldown] = state.countdowns.by_effect["effect-" + std::to_string(i)];
        playing = {.ends_at_ms = i == 3 ? std::optional<std::int64_t>(5'000) : std::nullopt,
                   .duration_ms = 13'000,
                   .progress = 0.4f};
        cooldown = {.ends_at_ms = 9'000, .duration_ms = 30'000, .progress = 0.2f};
    }
    state.search_text = " voice 4";
    // Needs state.library to be filled already. Index 4 selects the last of the five types, since
    // 4 % 5 is 4.
    state.editing = EffectDraft::from_record((*state.library)[4]);  // a censor effect
    state.mic_level_db = -18.0f;
    state.mic_muted = false;
    return state;
}

void BM_EffectsPageViewModels(benchmark::State& bench) {
    // Built once outside the timed loop and const, so each iteration computes from the same state
    // and setup cost stays out of the figure.
    const CoreState state = effects_page_state();
    for (auto _ : bench) {
        const LibraryPage page = library_page_model(*state.library, state.search_text);
        benchmark::DoNotOptimize(page);
        benchmark::DoNotOptimize(effect_type_cards());
        benchmark::DoNotOptimize(effect_choice_labels(*state.library));
        for (const qm::api::VoiceEffectDto& fx : *state.library) {
            benchmark::DoNotOptimize(live_tag_text(state, fx.id));
            benchmark::DoNotOptimize(voting_status(state, fx.id));
            benchmark::DoNotOptimize(bits_product_label(fx.sku));
            benchmark::DoNotOptimize(timing_texts(fx.duration_ms, fx.cooldown_ms));
            // Titles are 37 or 38 characters long, so the limit of 24 is exceeded for every card.
            benchmark::DoNotOptimize(truncate_chars(fx.title, 24));
        }
        benchmark::DoNotOptimize(effects_with_lane_problems(state));
        benchmark::DoNotOptimize(now_playing(state));
        benchmark::DoNotOptimize(page_breadcrumbs(state.page));
        for (std::uint16_t index = 0; index < 3; ++index) {
            benchmark::DoNotOptimize(effect_param_spec(state, index));
        }
        benchmark::DoNotOptimize(censor_meter(state));
        // This duration is a fixed input, not the edited effect's own 14,000 ms; the cooldown
        // below does equal that effect's 30,000 ms.
        benchmark::DoNotOptimize(timing_choices(TimingKind::Duration, 25'000));
        benchmark::DoNotOptimize(timing_choices(TimingKind::Cooldown, 30'000));
        for (const std::int32_t ms : vote_cooldown_choices_ms) {
            benchmark::DoNotOptimize(minutes_text(ms, TextForm::Short));
        }
        benchmark::DoNotOptimize(bits_price_options());
        // Effect 4 has no product, as 4 % 3 is 1, so the choices are built for a default sku.
        benchmark::DoNotOptimize(bits_product_choices(false, (*state.library)[4].sku));
    }
}
BENCHMARK(BM_EffectsPageViewModels)->Unit(benchmark::kMicrosecond);

}  // namespace
