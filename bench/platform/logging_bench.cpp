// The cost of a log call on the calling thread, and how fast the writer thread gets lines into
// the daily file.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <quillmarsh/platform/logging.hpp>

namespace {

using qm::platform::LogField;
using qm::platform::LogLevel;

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-log-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

// A debug event under the default "info" filter: only the level check runs.
void BM_LogCallFilteredOut(benchmark::State& state) {
    const auto dir = make_temp_dir();
    {
        auto guard = qm::platform::init_logging(dir, {});
        for (auto _ : state) {
            QM_LOG(LogLevel::Debug, "quillmarsh_audio::host", "service step", {"reopened", "false"},
                   {"drift_ppm", std::to_string(12.5)});
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogCallFilteredOut);

// An info event with two fields: formatting and queueing on the calling thread. The writer
// drains the queue meanwhile; lines it could not take in time are dropped and counted.
void BM_LogCallEnabled(benchmark::State& state) {
    const auto dir = make_temp_dir();
    {
        auto guard = qm::platform::init_logging(dir, {});
        for (auto _ : state) {
            QM_LOG(LogLevel::Info, "quillmarsh_audio::host", "audio devices opened",
                   {"rate_hz", "48000"}, {"device", "\"Studio Microphone\""});
        }
        state.counters["dropped"] = static_cast<double>(guard->logger().dropped_lines());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogCallEnabled);

// Lines from the first call until the writer confirmed that all are in the file.
void BM_LinesToFile(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const LogField fields[] = {{"rate_hz", "48000"}, {"device", "\"Studio Microphone\""}};
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = make_temp_dir();
        auto logger = qm::platform::Logger::create(dir);
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) {
            (*logger)->log(LogLevel::Info, "quillmarsh_audio::host", "audio devices opened",
                           fields);
        }
        (*logger)->finish();
        state.PauseTiming();
        state.counters["dropped"] = static_cast<double>((*logger)->dropped_lines());
        logger->reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LinesToFile)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
