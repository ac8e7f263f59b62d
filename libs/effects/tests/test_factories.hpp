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

namespace qm::effects::testing {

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

// Records every call as text; process multiplies by the gain.
class ProbeEffect : public audio::Effect {
  public:
    ProbeEffect(std::shared_ptr<Tally> tally, std::vector<std::string>* calls, bool with_status)
        : tally_(std::move(tally)), calls_(calls) {
        ++tally_->alive;
        if (with_status) {
            status_ = std::make_shared<audio::AsyncStatus>();
        }
    }
    ~ProbeEffect() override {
        if (tally_->live_async_probe) {
            tally_->live_async_at_destruction = tally_->live_async_probe();
        }
        --tally_->alive;
    }

    std::expected<void, audio::AudioCoreError> prepare(
        const audio::ProcessConfig& config) override {
        note("prepare " + std::to_string(static_cast<int>(config.sample_rate)));
        if (!(config.sample_rate > 0.0f)) {
            return std::unexpected(audio::UnsupportedSampleRate{config.sample_rate});
        }
        return {};
    }
    void reset() override { note("reset"); }
    void set_active(bool active) override { note(active ? "active" : "inactive"); }
    void set_param(std::uint16_t index, float value) override {
        note("param " + std::to_string(index) + "=" + std::to_string(value));
        gain_ = value;
    }
    void process(const audio::ProcessContext& context, std::span<float> samples) override {
        note("process " + std::to_string(context.frames));
        for (float& s : samples) {
            s *= gain_;
        }
    }
    std::uint32_t latency() const override { return 7; }
    std::uint32_t tail() const override { return 11; }
    std::shared_ptr<audio::AsyncStatus> shared_status() const override { return status_; }

  private:
    void note(std::string call) {
        if (calls_) {
            calls_->push_back(std::move(call));
        }
    }

    std::shared_ptr<Tally> tally_;
    std::vector<std::string>* calls_;
    std::shared_ptr<audio::AsyncStatus> status_;
    float gain_ = 1.0f;
};

struct ProbeFactoryOptions {
    std::string id = {};
    bool async = false;
    // Given to every effect; not safe to share between threads.
    std::vector<std::string>* calls = nullptr;
    // What param_values answers, whatever the settings. A change of "mode" needs a rebuild.
    ParamValues fixed_values = {};
};

// A factory whose effects are ProbeEffects; asynchronous ones carry a status record.
class ProbeFactory : public EffectFactory {
  public:
    ProbeFactory(ProbeFactoryOptions options, std::shared_ptr<Tally> tally)
        : options_(std::move(options)), tally_(std::move(tally)) {}

    std::string_view id() const override { return options_.id; }
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue&, const audio::ProcessConfig& config) const override {
        ++tally_->creates;
        auto effect = std::make_unique<ProbeEffect>(tally_, options_.calls, options_.async);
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

}  // namespace qm::effects::testing
