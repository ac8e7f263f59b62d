#pragma once

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace qm::bench {

// Sorts the measured times `us` and reports the median, the 99th percentile and the longest as
// the counters named (a null name leaves that counter out). Nothing is reported without times.
//
//     set_percentiles(state, block_us, {.p99 = "p99_block_us", .max = "max_block_us"});
struct PercentileNames {
    const char* p50 = nullptr;
    const char* p99 = nullptr;
    const char* max = nullptr;
};

inline void set_percentiles(benchmark::State& state, std::vector<double>& us,
                            const PercentileNames& names) {
    if (us.empty()) {
        return;
    }
    std::ranges::sort(us);
    if (names.p50 != nullptr) {
        state.counters[names.p50] = us[us.size() / 2];
    }
    if (names.p99 != nullptr) {
        state.counters[names.p99] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    if (names.max != nullptr) {
        state.counters[names.max] = us.back();
    }
}

}  // namespace qm::bench
