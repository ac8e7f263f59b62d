// core_update for the two messages the GUI thread sends most: the 500 ms Tick and the meter's
// MicLevel (up to 30 a second), with a signed-in channel of 100 effects, 16 engine lanes and
// running countdowns; and for the two heaviest: a new 100-effect library from the web API (every
// lane retuned), and a storm of viewer votes arriving in one batch with voting on. Besides Google
// Benchmark's mean, each run reports the median and the 99th percentile of the single-message times
// (counters median_ns and p99_ns).

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/desktop-core/core_update.hpp>

namespace {

using namespace qm::core;

constexpr std::int64_t start_unix_ms = 1'700'000'000'000;

SignedInSession session() {
    const std::string payload = R"({"sub":"channel-1","exp":)" +
                                std::to_string(start_unix_ms / 1000 + 100LL * 365 * 86'400) + "}";
    const std::string id_token = "h." +
                                 qm::crypto::base64_encode(qm::crypto::as_bytes(payload),
                                                           qm::crypto::Base64::UrlSafeNoPadding) +
                                 ".s";
    return *SignedInSession::from_tokens(qm::SecretString("access"), qm::SecretString("refresh"),
                                         qm::SecretString(id_token));
}

qm::api::VoiceEffectDto effect(int i) {
    static const char* const types[] = {"high-pitch", "robot", "radio", "baby", "censor"};
    qm::api::VoiceEffectDto dto;
    dto.id = "effect-" + std::to_string(i);
    dto.type = types[i % 5];
    dto.title = "Voice " + std::to_string(i);
    dto.position = i;
    dto.duration_ms = 10'000;
    dto.cooldown_ms = 30'000;
    dto.settings =
        qm::JsonValue(qm::JsonObject{{"pitch", 7.25}, {"mix", 0.85}, {"style", "classic"}});
    dto.in_extension = i < 9;
    return dto;
}

// A signed-in channel at its busiest steady state.
CoreState busy_state(Now& now) {
    now = Now::at(1'000'000, start_unix_ms);
    CoreState state;
    StartupData startup;
    startup.session = session();
    core_update(state, msg::Started{std::move(startup)}, now);
    state.app_config_loading = false;
    state.app_config_received = true;
    state.updater.state = updater_state::UpToDate{};
    state.updater.next_check_at = std::numeric_limits<std::uint64_t>::max();
    state.session()->validate_at = std::numeric_limits<std::uint64_t>::max();
    state.realtime_link = RealtimeLinkState::Connected;
    state.realtime_timeout_ms = std::numeric_limits<std::uint64_t>::max();
    state.input_active = true;

    std::vector<qm::api::VoiceEffectDto> library;
    for (int i = 0; i < 100; ++i) {
        library.push_back(effect(i));
    }
    state.library = std::move(library);
    for (int i = 0; i < 16; ++i) {
        state.lanes["effect-" + std::to_string(i)].state = LaneState::Ready;
        // Playing through every measured message, so each Tick advances 16 countdowns.
        state.countdowns.start("effect-" + std::to_string(i), 1'000'000'000'000, 3'600'000,
                               start_unix_ms, start_unix_ms);
    }
    return state;
}

void report(benchmark::State& bench, std::vector<double>& times_ns) {
    if (times_ns.empty()) {
        return;
    }
    std::sort(times_ns.begin(), times_ns.end());
    bench.counters["median_ns"] = times_ns[times_ns.size() / 2];
    bench.counters["p99_ns"] = times_ns[times_ns.size() * 99 / 100];
}

template <class MakeMessage>
void run(benchmark::State& bench, std::uint64_t step_ms, MakeMessage make_message,
         void (*prepare)(CoreState&) = nullptr) {
    Now now;
    CoreState state = busy_state(now);
    if (prepare != nullptr) {
        prepare(state);
    }
    std::vector<double> times_ns;
    times_ns.reserve(1 << 20);
    std::uint64_t n = 0;
    for (auto _ : bench) {
        now = Now::at(now.mono_ms + step_ms, now.unix_ms() + static_cast<std::int64_t>(step_ms));
        CoreMessage message = make_message(n++);
        const auto begin = std::chrono::steady_clock::now();
        auto commands = core_update(state, std::move(message), now);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(commands);
        if (times_ns.size() < times_ns.capacity()) {
            times_ns.push_back(std::chrono::duration<double, std::nano>(end - begin).count());
        }
    }
    report(bench, times_ns);
}

void BM_CoreUpdateTick(benchmark::State& bench) {
    run(bench, 500, [](std::uint64_t) { return CoreMessage(msg::Tick{}); });
}
BENCHMARK(BM_CoreUpdateTick);

void BM_CoreUpdateMicLevel(benchmark::State& bench) {
    run(bench, 33, [](std::uint64_t n) {
        // A speaking voice with pauses of exact silence.
        const float level = n % 8 == 7 ? -std::numeric_limits<float>::infinity()
                                       : -60.0f + static_cast<float>(n % 50);
        return CoreMessage(msg::MicLevel{.db = level});
    });
}
BENCHMARK(BM_CoreUpdateMicLevel);

// Two libraries of the same 100 effects that differ in one number parameter of each, so every
// replacement retunes every lane.
std::vector<qm::api::VoiceEffectDto> library_variant(std::uint64_t n) {
    std::vector<qm::api::VoiceEffectDto> library;
    for (int i = 0; i < 100; ++i) {
        library.push_back(effect(i));
        library.back().settings = qm::JsonValue(qm::JsonObject{
            {"pitch", n % 2 == 0 ? 7.25 : 5.5}, {"mix", 0.85}, {"style", "classic"}});
    }
    return library;
}

void BM_CoreUpdateReplaceLibrary100(benchmark::State& bench) {
    run(bench, 1'000, [](std::uint64_t n) {
        return CoreMessage(msg::ApiResponse{api_resp::VoiceEffects{library_variant(n)}});
    });
}
BENCHMARK(BM_CoreUpdateReplaceLibrary100);

void voting_on(CoreState& state) {
    qm::api::ChannelConfigurationDto configuration;
    configuration.fields = qm::api::ChannelConfigurationFieldsDto{};
    configuration.fields->voting_is_enabled = true;
    configuration.fields->cooldown_ms = 30'000;
    state.channel_configuration = std::move(configuration);
}

// 1,000 votes of one batch: the engine tick delivers them back to back, 0 ms apart, each for
// another effect.
void BM_CoreUpdateVoteStorm(benchmark::State& bench) {
    run(
        bench, 0,
        [](std::uint64_t n) {
            const std::string id = "vote-" + std::to_string(n);
            const std::string effect_id = "effect-" + std::to_string(n % 100);
            qm::JsonObject vote{{"id", id},
                                {"createdAt", "2023-11-14T22:13:20Z"},
                                {"updatedAt", "2023-11-14T22:13:20Z"},
                                {"channelId", "channel-1"},
                                {"voiceEffectId", effect_id}};
            return CoreMessage(msg::Realtime{qm::api::RealtimeEventFrame{
                .id = id, .topic = qm::api::RealtimeTopic::Vote, .payload = std::move(vote)}});
        },
        voting_on);
}
BENCHMARK(BM_CoreUpdateVoteStorm)->Iterations(1'000);

}  // namespace
