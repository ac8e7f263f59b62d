#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/audio-engine/engine.hpp>

namespace {

using namespace qm::engine;

// The cheapest possible lane: leaves the block as it is, and keeps running after it stops so
// that every installed lane costs a chain run per sub-block.
class PassThrough : public qm::audio::Effect {
  public:
    std::expected<void, qm::audio::AudioCoreError> prepare(
        const qm::audio::ProcessConfig&) override {
        return {};
    }
    void reset() noexcept override {}
    void set_param(std::uint16_t, float) noexcept override {}
    void process(const qm::audio::ProcessContext&, std::span<float> samples) noexcept override {
        benchmark::DoNotOptimize(samples.data());
    }
    std::uint32_t tail() const noexcept override {
        return std::numeric_limits<std::uint32_t>::max();
    }
};

std::unique_ptr<qm::audio::EffectChain> pass_through_chain() {
    auto chain = std::make_unique<qm::audio::EffectChain>();
    chain->push_back(std::make_unique<PassThrough>());
    return chain;
}

// One 256-frame callback at 48 kHz with `lanes` pass-through lanes running (each was heard once
// and now runs its tail) and one more lane that crossfades with the dry voice: it is switched on
// or off every third callback, so a 720-frame crossfade runs through most callbacks.
void BM_EngineRender(benchmark::State& state) {
    const auto lanes = static_cast<std::uint32_t>(state.range(0));
    auto created = Engine::create_parts({});
    Engine engine = std::move(created.engine);
    EngineEnds ends = std::move(created.ends);

    std::vector<float> input(256), main(256), preview(256);
    for (std::size_t j = 0; j < input.size(); ++j) {
        input[j] = 0.25f * static_cast<float>(j % 17) / 17.0f;
    }
    const auto render = [&](int calls) {
        for (int i = 0; i < calls; ++i) {
            engine.render(input, main, preview);
            ends.collector.drain();
        }
    };
    for (std::uint32_t lane = 0; lane <= lanes; ++lane) {
        ends.commands.try_push(InstallLane{pass_through_chain(), LaneId{lane}});
    }
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        ends.commands.try_push(SetActiveLane{When::now(), LaneId{lane}, lane + 1});
        render(4);
    }
    ends.commands.try_push(SetActiveLane{When::now(), std::nullopt, 0});
    render(4);

    const LaneId switching{lanes};
    std::uint64_t call = 0;
    bool on = false;
    for (auto _ : state) {
        if (call++ % 3 == 0) {
            on = !on;
            ends.commands.try_push(
                SetActiveLane{When::now(), on ? std::optional(switching) : std::nullopt, call});
        }
        engine.render(input, main, preview);
        benchmark::DoNotOptimize(main.data());
        benchmark::DoNotOptimize(preview.data());
        while (ends.events.try_pop()) {
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
    // Seconds per frame, printed with an SI prefix (for example 30n for 30 ns).
    state.counters["per_frame"] = benchmark::Counter(
        256, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineRender)->Arg(0)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
