#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/effects/effect_factory.hpp>
#include <quillmarsh/testing/test_effect.hpp>

namespace qm::effects::test_factories {

// What the effects of one test factory went through; shared by the factory, its effects and the
// test.
struct Tally {
    std::atomic<int> creates{0};  // factory create calls
    std::atomic<int> alive{0};    // effects built and not yet destroyed
    // Asynchronous effects of the registry alive when an effect's destructor ran (read through
    // the probe below), so a test can tell what the wrapper does first.
    std::atomic<std::size_t> live_async_at_destruction{99};
    std::function<std::size_t()> live_async_probe;
};

// Records every call as text; process multiplies by the gain, which every parameter sets.
inline std::unique_ptr<qm::testing::TestEffect> probe_effect(std::shared_ptr<Tally> tally,
                                                             std::vector<std::string>* calls,
                                                             bool with_status) {
    ++tally->alive;
    return std::make_unique<qm::testing::TestEffect>(qm::testing::TestEffectSpec{
        .gain_param = -1,
        .latency = 7,
        .tail = 11,
        .with_status = with_status,
        .refuse_bad_rate = true,
        .record = [tally = std::move(tally), calls](const qm::testing::EffectCall& call) {
            using Kind = qm::testing::EffectCall::Kind;
            std::string text;
            switch (call.kind) {
                case Kind::Prepare:
                    text = "prepare " + std::to_string(static_cast<int>(call.config.sample_rate));
                    break;
                case Kind::Reset:
                    text = "reset";
                    break;
                case Kind::Activate:
                    text = "active";
                    break;
                case Kind::Deactivate:
                    text = "inactive";
                    break;
                case Kind::SetParam:
                    text = "param " + std::to_string(call.index) + "=" + std::to_string(call.value);
                    break;
                case Kind::Process:
                    text = "process " + std::to_string(call.context.frames);
                    break;
                case Kind::Destroy:
                    if (tally->live_async_probe) {
                        tally->live_async_at_destruction = tally->live_async_probe();
                    }
                    --tally->alive;
                    return;
            }
            if (calls) {
                calls->push_back(std::move(text));
            }
        }});
}

struct ProbeFactoryOptions {
    std::string id = {};
    bool async = false;
    // Given to every effect; not safe to share between threads.
    std::vector<std::string>* calls = nullptr;
    // What param_values answers, whatever the settings. A change of "mode" needs a rebuild.
    ParamValues fixed_values = {};
};

// A factory whose effects are probe effects; asynchronous ones carry a status record.
class ProbeFactory : public EffectFactory {
  public:
    ProbeFactory(ProbeFactoryOptions options, std::shared_ptr<Tally> tally)
        : options_(std::move(options)), tally_(std::move(tally)) {}

    std::string_view id() const override { return options_.id; }
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue&, const audio::ProcessConfig& config) const override {
        ++tally_->creates;
        auto effect = probe_effect(tally_, options_.calls, options_.async);
        if (auto prepared = effect->prepare(config); !prepared) {
            return std::unexpected(prepared.error());
        }
        return effect;
    }
    ParamValues param_values(const JsonValue&) const override { return options_.fixed_values; }
    bool needs_rebuild(const JsonValue& old_settings,
                       const JsonValue& new_settings) const override {
        const JsonValue* before = old_settings.find("mode");
        const JsonValue* after = new_settings.find("mode");
        return (before ? *before : JsonValue()) != (after ? *after : JsonValue());
    }
    bool is_async() const override { return options_.async; }

  private:
    ProbeFactoryOptions options_;
    std::shared_ptr<Tally> tally_;
};

}  // namespace qm::effects::test_factories
