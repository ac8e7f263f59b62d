// Wall time of one OBS job against a real OBS Studio on loopback, from connecting to the
// outcome: the set-up (on this platform it ends after GetVersion with the unsupported-platform
// outcome) and the muting of one input. OBS runs privately for the whole program.
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include <quillmarsh/obs/obs_service.hpp>
#include <quillmarsh/platform/fake_credential_store.hpp>

#include "support/private_obs.hpp"

namespace qm::obs {
namespace {

constexpr const char* password = "qm-bench-password";

struct Rig {
    testing::PrivateObs obs{QM_OBS_SCRIPT, password};
    std::unique_ptr<net::Runtime> runtime =
        std::move(*net::Runtime::create({.worker_threads = 1, .blocking_threads = 1}));
    ObsService service{*runtime, std::make_shared<platform::FakeCredentialStore>(), {}};
};

Rig* rig() {
    static std::unique_ptr<Rig> shared = [] {
        if (!testing::PrivateObs::installed()) {
            return std::unique_ptr<Rig>();
        }
        auto made = std::make_unique<Rig>();
        return made->obs.started() ? std::move(made) : std::unique_ptr<Rig>();
    }();
    return shared.get();
}

ObsJobResult run(Rig& rig, ObsJob job) {
    auto result = rig.runtime->block_on(rig.service.run(std::move(job)));
    return std::move(*result);
}

void BM_SetUpAgainstOBS(benchmark::State& state) {
    Rig* r = rig();
    if (r == nullptr) {
        state.SkipWithError("OBS Studio is not installed or did not start");
        return;
    }
    for (auto _ : state) {
        auto result = run(*r, obs_job::SetUp{.host = "127.0.0.1",
                                             .port = r->obs.port(),
                                             .password = SecretString(password)});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SetUpAgainstOBS)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MuteOneInputAgainstOBS(benchmark::State& state) {
    Rig* r = rig();
    if (r == nullptr) {
        state.SkipWithError("OBS Studio is not installed or did not start");
        return;
    }
    // Muting an input that does not exist stops at OBS's refusal: one full request round.
    for (auto _ : state) {
        auto result = run(*r, obs_job::MuteSources{.host = "127.0.0.1",
                                                   .port = r->obs.port(),
                                                   .sources = {"No Such Input"},
                                                   .password = SecretString(password)});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MuteOneInputAgainstOBS)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::obs
