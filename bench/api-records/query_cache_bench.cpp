// Reading and writing the query cache record of a channel with 1,000 voice effects, beside the
// JSON layer's own reading of the same text (bench_json measures the layer on its own document).

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace {

using namespace qm::api;

// Measures how fast a large QueryCache record is decoded from JSON and encoded again, with a tree
// read and a plain skip of the same text for comparison. The record is built from fixed values, so
// runs are comparable. cache() keeps the record and text() its encoding, both made on first use,
// and the four benchmarks share them. After its loop each benchmark calls report(), which turns
// the iterations into throughput.
QueryCache channel_cache() {
    static const char* const types[] = {"high-pitch", "low-pitch", "robot", "radio", "baby"};
    const qm::Timestamp created{1714564800, 123000000};
    const qm::Timestamp updated{1718094615, 987000000};
    const UserDto user{"user-1", created, updated, "123456789", "Streamer \u2728"};
    const VoteWithVoterDto vote{{"vote-1", created, updated, "channel-1", "user-1", "effect-1"},
                                user};
    QueryCache cache{
        "channel-1",
        ChannelConfigurationDto{ChannelConfigurationFieldsDto{"cfg-1", created, updated, true,
                                                              30000, "Vote with !voice", "user-1"},
                                user, vote, updated},
        std::vector<VoiceEffectDto>{}};
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        qm::JsonObject lab{{"breath", 0.2}, {"tilt", -3.75}, {"jitter", 0.015}};
        qm::JsonObject settings{{"pitch", 7.25 + i * 0.01},
                                {"formant", -1.5},
                                {"mix", 0.85},
                                {"style", "classic"},
                                {"speakerMedianHz", 180.5 + i},
                                {"lab", std::move(lab)}};
        // For i = 43 the id ends in ten zeros and "43", twelve digits in all, the type is
        // types[3], "radio", and the optional string is "bits_400". Where i divides by 3, as with
        // 42, that string is absent. The name mixes non-ASCII characters with quotes, which JSON
        // has to escape.
        cache.effects->push_back(VoiceEffectDto{
            "6f1c2a9e-5b7d-4c1e-9a3f-" + std::string(12 - n.size(), '0') + n, created, updated,
            types[i % 5], "Voice n\u00b0" + n + " \u2014 \"squeaky\"", i,
            i % 3 == 0 ? std::nullopt
                       : std::optional<std::string>("bits_" + std::to_string(100 * (1 + i % 5))),
            10000 + i, 30000, qm::JsonValue(std::move(settings)), "cfg-1", i % 2 == 0});
    }
    return cache;
}

const QueryCache& cache() {
    static const QueryCache record = channel_cache();
    return record;
}

const std::string& text() {
    // Lives until the program ends, so a reader may point into it.
    static const std::string json = encode(cache()).value();
    return json;
}

void report(benchmark::State& state) {
    // Each iteration handles the whole document once, so the bytes are iterations times its size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
    state.counters["document_kB"] = static_cast<double>(text().size()) / 1000.0;
}

void BM_ReadQueryCache(benchmark::State& state) {
    for (auto _ : state) {
        auto record = decode_document<QueryCache>(text());
        if (!record) {
            // SkipWithError() does not leave the loop by itself, hence the break.
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(record);
    }
    report(state);
}
BENCHMARK(BM_ReadQueryCache);

void BM_WriteQueryCache(benchmark::State& state) {
    for (auto _ : state) {
        auto json = encode(cache());
        // Keeps the compiler from dropping an encoding whose result nobody uses.
        benchmark::DoNotOptimize(json);
    }
    report(state);
}
BENCHMARK(BM_WriteQueryCache);

// The JSON layer alone on the same text: a tree, and a validating pass that keeps nothing.
void BM_ReadTreeSameText(benchmark::State& state) {
    for (auto _ : state) {
        auto value = qm::read_json(text());
        benchmark::DoNotOptimize(value);
    }
    report(state);
}
BENCHMARK(BM_ReadTreeSameText);

void BM_SkipSameText(benchmark::State& state) {
    for (auto _ : state) {
        // Skipping moves the reader forward, so each iteration needs a new one at the start of the
        // text.
        qm::JsonReader reader(text());
        auto skipped = reader.skip_value();
        benchmark::DoNotOptimize(skipped);
    }
    report(state);
}
BENCHMARK(BM_SkipSameText);

}  // namespace
