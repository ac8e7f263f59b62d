#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/test_effect.hpp>

namespace qm::engine::testing {

using namespace std::chrono_literals;

// Generous: the threads under test normally answer within milliseconds.
inline constexpr auto kPatience = 20s;

// Polls `done` until it holds or kPatience has passed; whether it held.
template <class Done>
bool eventually(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What one test effect went through. Written by the builder (creation), the audio thread (the
// atomics) and whichever thread destroys it; `destroyed_on` is written before `alive` drops.
struct Probe {
    std::string tag;           // the settings' "tag"
    float rate = 0.0f;         // prepared for
    std::string created_on;    // thread name
    std::string destroyed_on;  // thread name
    std::atomic<bool> alive{true};
    std::atomic<float> gain{1.0f};
    std::atomic<int> params{0};  // set_param calls
};

// Holds a factory's creations at its door while closed; counts who arrived.
class Gate {
  public:
    void close() { set_open(false); }
    void open() { set_open(true); }
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_for_arrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return arrivals_ >= count; });
    }

  private:
    void set_open(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrivals_ = 0;
};

// Multiplies by its gain: the settings' "gain" (default 1), changed live by parameter 0. What
// it goes through is written to `probe`.
inline std::unique_ptr<qm::testing::TestEffect> make_gain_effect(std::shared_ptr<Probe> probe,
                                                                 float gain, bool async) {
    probe->gain = gain;
    return std::make_unique<qm::testing::TestEffect>(qm::testing::TestEffectSpec{
        .gain = gain,
        .with_status = async,
        .record = [probe = std::move(probe)](const qm::testing::EffectCall& call) {
            using Kind = qm::testing::EffectCall::Kind;
            if (call.kind == Kind::Prepare) {
                probe->rate = call.config.sample_rate;
            } else if (call.kind == Kind::SetParam) {
                ++probe->params;
                if (call.index == 0) {
                    probe->gain = call.value;
                }
            } else if (call.kind == Kind::Destroy) {
                probe->destroyed_on = current_thread_name();
                probe->alive.store(false, std::memory_order_release);
            }
        }});
}

// Everything the test factories made, in creation order.
struct Journal {
    std::mutex mutex;
    std::vector<std::shared_ptr<Probe>> probes;
    Gate gate;

    std::shared_ptr<Probe> probe(std::size_t i) {
        std::lock_guard lock(mutex);
        return i < probes.size() ? probes[i] : nullptr;
    }
    std::size_t created() {
        std::lock_guard lock(mutex);
        return probes.size();
    }
};

inline float number_or(const JsonValue& settings, std::string_view key, float fallback) {
    const JsonValue* value = settings.find(key);
    const auto number = value ? value->number() : std::nullopt;
    return number ? static_cast<float>(*number) : fallback;
}

// Settings: "gain" (live, parameter 0; "extra" more live parameters 1, 2, ... follow it),
// "mode" (structural), "tag" (names the build), "fail" (preparation fails), "throw" (creation
// throws).
class GainFactory : public effects::EffectFactory {
  public:
    GainFactory(std::string id, bool async, std::shared_ptr<Journal> journal)
        : id_(std::move(id)), async_(async), journal_(std::move(journal)) {}

    std::string_view id() const override { return id_; }
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const override {
        journal_->gate.pass();
        if (settings.find("throw")) {
            throw std::runtime_error("creation blew up");
        }
        auto probe = std::make_shared<Probe>();
        const JsonValue* tag = settings.find("tag");
        probe->tag = tag && tag->as_string() ? *tag->as_string() : "";
        probe->created_on = current_thread_name();
        {
            std::lock_guard lock(journal_->mutex);
            journal_->probes.push_back(probe);
        }
        auto effect = make_gain_effect(probe, number_or(settings, "gain", 1.0f), async_);
        if (settings.find("fail")) {
            return std::unexpected(audio::InvalidConfiguration{"test"});
        }
        if (auto prepared = effect->prepare(config); !prepared) {
            return std::unexpected(prepared.error());
        }
        return effect;
    }
    effects::ParamValues param_values(const JsonValue& settings) const override {
        effects::ParamValues values{{0, number_or(settings, "gain", 1.0f)}};
        const int extra = static_cast<int>(number_or(settings, "extra", 0.0f));
        for (int i = 1; i <= extra; ++i) {
            values.push_back({static_cast<std::uint16_t>(i), static_cast<float>(i)});
        }
        return values;
    }
    bool needs_rebuild(const JsonValue& old_settings,
                       const JsonValue& new_settings) const override {
        const JsonValue* before = old_settings.find("mode");
        const JsonValue* after = new_settings.find("mode");
        return (before ? *before : JsonValue()) != (after ? *after : JsonValue());
    }
    bool is_async() const override { return async_; }

  private:
    std::string id_;
    bool async_;
    std::shared_ptr<Journal> journal_;
};

inline JsonValue settings(JsonObject members) {
    return JsonValue(std::move(members));
}
inline LaneSpec gain_lane(float gain, std::string tag = "") {
    return {"gain", settings({{"gain", gain}, {"tag", tag}})};
}

// An engine with its handle; the test thread plays the audio thread.
struct Rig {
    explicit Rig(EngineConfig config = {}) : Rig(with_registry(std::move(config))) {}

    // Renders `frames` of a constant 1.0 in 256-frame calls and proves that none of them
    // allocated or freed; the main output of the last call.
    std::vector<float> render(std::size_t frames = 256) {
        std::vector<float> input(256, 1.0f), main(256), preview(256);
        while (frames > 0) {
            const std::size_t n = std::min<std::size_t>(frames, 256);
            main.resize(n);
            preview.resize(n);
            input.resize(n);
            {
                qm::testing::AllocationScope scope;
                engine.render(input, main, preview);
                EXPECT_EQ(scope.counts().allocations, 0u);
                EXPECT_EQ(scope.counts().frees, 0u);
            }
            frames -= n;
        }
        return main;
    }

    // The next build result; a test failure when none comes.
    BuildResult next_result() {
        auto result = handle.recv_build_result(kPatience);
        if (!result) {
            ADD_FAILURE() << "no build result";
            return {BuildResult::Failed{LaneId{~0u}, EngineError{EngineError::Stopped{}}}};
        }
        return std::move(*result);
    }

    // Every result answered before a marker request queued now (the builder answers in order).
    std::vector<BuildResult> results_so_far() {
        constexpr LaneId kMarker{4000000000u};
        EXPECT_TRUE(handle.set_lane(kMarker, {"marker", JsonValue()}));
        std::vector<BuildResult> results;
        for (;;) {
            BuildResult result = next_result();
            if (result.lane() == kMarker || result.lane() == LaneId{~0u}) {
                break;
            }
            results.push_back(std::move(result));
        }
        EXPECT_TRUE(handle.remove_lane(kMarker));
        return results;
    }

    // Installs the lane's chain (already in the ring) and makes it the one heard.
    void activate(LaneId lane, std::uint64_t token) {
        render();
        ASSERT_TRUE(handle.send(SetActiveLane{When::now(), lane, token}));
        render(2048);  // past the 15 ms crossfade
    }

    // Reconfigures the engine; the outcome without its engine, which the rig keeps.
    ReconfigureOutcome::Reconfigured reconfigure(float rate) {
        auto outcome = Engine::reconfigure(std::move(engine), {128, rate, 256});
        auto& reconfigured = std::get<ReconfigureOutcome::Reconfigured>(outcome.kind);
        engine = std::move(reconfigured.engine);
        return std::move(reconfigured);
    }

    std::shared_ptr<Journal> journal;
    std::shared_ptr<effects::EffectRegistry> registry;
    Engine engine;
    EngineHandle handle;

  private:
    struct Parts {
        std::shared_ptr<Journal> journal;
        std::shared_ptr<effects::EffectRegistry> registry;
        EngineConfig config;
    };
    static Parts with_registry(EngineConfig config) {
        auto journal = std::make_shared<Journal>();
        auto registry = std::make_shared<effects::EffectRegistry>();
        registry->register_factory(std::make_unique<GainFactory>("gain", false, journal));
        registry->register_factory(std::make_unique<GainFactory>("baby", true, journal));
        config.registry = registry;
        return {std::move(journal), std::move(registry), std::move(config)};
    }
    explicit Rig(Parts parts) : Rig(parts, start_engine(parts.config).value()) {}
    Rig(Parts& parts, NewEngine created)
        : journal(std::move(parts.journal)),
          registry(std::move(parts.registry)),
          engine(std::move(created.engine)),
          handle(std::move(created.handle)) {}
};

inline const BuildResult::Built* built(const BuildResult& result) {
    return std::get_if<BuildResult::Built>(&result.kind);
}
inline const BuildResult::Failed* failed(const BuildResult& result) {
    return std::get_if<BuildResult::Failed>(&result.kind);
}

}  // namespace qm::engine::testing
