/*
 * Measures JSON throughput on one generated document: reading it into a tree and writing that tree
 * back, each with the project's own code and with nlohmann::json, and skipping over it with the
 * project's reader alone. The document is built once, on first use, and shared by all the
 * benchmarks, so its making is never timed. Each benchmark reports bytes per second, the readers
 * by the length of the input and the writers by the length of their own output.
 */
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace {

// 1,000 records shaped like the web API's voice effects (about 0.5 MB of compact JSON): ids,
// timestamps, texts with escapes and non-ASCII, integers, floats, null, a settings object and a
// short list of votes.
std::string effect_records() {
    static const char* const types[] = {"high-pitch", "low-pitch", "robot", "radio", "baby"};
    qm::JsonWriter w;
    w.begin_object();
    w.key("data");
    w.begin_array();
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        w.begin_object();
        w.key("id");
        // Pads the number with zeros to a 12-character last group: 42 becomes ten zeros and "42".
        // The subtraction is unsigned, so n must not be longer than 12 characters; here it has at
        // most three.
        w.value("6f1c2a9e-5b7d-4c1e-9a3f-" + std::string(12 - n.size(), '0') + n);
        w.key("createdAt");
        w.value("2024-05-01T12:00:00.123Z");
        w.key("updatedAt");
        w.value("2024-06-11T08:30:15.987Z");
        w.key("channelId");
        w.value("123456789");
        w.key("type");
        w.value(types[i % 5]);
        w.key("title");
        w.value("Voice n\u00b0" + n + " \u2014 \"squeaky\"");
        w.key("description");
        w.value("A bright, fast voice for chat.\nBuy it with Bits \u2728");
        w.key("duration");
        w.value(10000 + i);
        w.key("cooldown");
        w.value(30000);
        w.key("sku");
        // Every third record has a null here. The others cycle through five prices: i = 1 gives
        // "bits_200", i = 4 gives "bits_500".
        if (i % 3 == 0) {
            w.null();
        } else {
            w.value("bits_" + std::to_string(100 * (1 + i % 5)));
        }
        w.key("enabled");
        w.value(i % 2 == 0);
        w.key("settings");
        w.begin_object();
        w.key("pitch");
        // Runs from 7.25 to 17.24 over the records, so the number code meets many different
        // fractions.
        w.value(7.25 + i * 0.01);
        w.key("formant");
        w.value(-1.5);
        w.key("mix");
        w.value(0.85);
        w.key("style");
        w.value("classic");
        w.key("speakerMedianHz");
        w.value(180.5 + i);
        w.key("lab");
        w.begin_object();
        w.key("breath");
        w.value(0.2);
        w.key("tilt");
        w.value(-3.75);
        w.key("jitter");
        w.value(0.015);
        w.end_object();
        w.end_object();
        w.key("votes");
        w.begin_array();
        for (int v = 0; v < 2; ++v) {
            w.begin_object();
            w.key("id");
            w.value("vote-" + n + "-" + std::to_string(v));
            w.key("voterId");
            // Steps of 7 leave room for both votes, so no voter repeats: record 3 has user-21 and
            // user-22.
            w.value("user-" + std::to_string(i * 7 + v));
            w.key("createdAt");
            w.value("2024-06-11T08:30:15.987654Z");
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return std::move(w).take();
}

// The static text is built on the first call and lives until the program ends, so callers can hold
// the reference.
const std::string& document() {
    static const std::string text = effect_records();
    return text;
}

// The tree is also destroyed inside the loop, so each iteration pays for freeing it as well as for
// building it.
void BM_ReadTree_QuillMarsh(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = qm::read_json(text);
        if (!value) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // Counts 1,000 bytes to the kB, so 500,000 bytes show as 500.
    state.counters["document_kB"] = static_cast<double>(text.size()) / 1000.0;
}
BENCHMARK(BM_ReadTree_QuillMarsh);

void BM_ReadTree_Nlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // Bad input makes parse throw, so there is no result to check as in the benchmark above.
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTree_Nlohmann);

// What a record binder pays for the parts of a document it does not want.
void BM_Skip_QuillMarsh(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        qm::JsonReader reader(text);
        // finish runs only if the skip succeeded. A new reader in each iteration starts again at
        // the head of the text.
        const bool ok = reader.skip_value() && reader.finish();
        if (!ok) {
            state.SkipWithError("skip failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Skip_QuillMarsh);

// The tree is read before the loop, so only the writing is timed.
void BM_Write_QuillMarsh(benchmark::State& state) {
    const qm::JsonValue value = *qm::read_json(document());
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = qm::write_canonical(value);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    // The same value is written each time, so the last size stands for every iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Write_QuillMarsh);

void BM_Write_Nlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    std::size_t size = 0;
    for (auto _ : state) {
        // Without an indent argument dump writes compact JSON on one line, with no whitespace
        // added to the byte count.
        std::string text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Write_Nlohmann);

}  // namespace
