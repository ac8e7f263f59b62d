#pragma once

#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "support/window_fixture.hpp"

// A signed-in window on the effects page whose library holds the given effects, the first of
// them open in the drawer with the drawer at rest in place, as the shell's motion state has it
// once the panel slid in.
namespace qm::screens::testing {

inline JsonValue json(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    return value ? std::move(*value) : JsonValue(nullptr);
}

inline api::VoiceEffectDto record(std::string id, std::string type, std::string title = "",
                                  std::string settings = "{}") {
    api::VoiceEffectDto r;
    r.id = std::move(id);
    r.type = std::move(type);
    r.title = std::move(title);
    r.duration_ms = 15'000;
    r.cooldown_ms = 30'000;
    r.in_extension = true;
    r.settings = json(settings);
    return r;
}

struct EditingFixture : WindowFixture {
    explicit EditingFixture(std::vector<api::VoiceEffectDto> effects) {
        core.library = std::move(effects);
        edit(core.library->front().id);
    }

    // Opens the effect in the drawer, already in place.
    void edit(const std::string& id) {
        for (const api::VoiceEffectDto& r : *core.library) {
            if (r.id == id) {
                core.editing = core::EffectDraft::from_record(r);
            }
        }
        core.drawer = core::Drawer{.effect_id = id};
        motion.sync(core);
        motion.drawer.position = 1.0f;
    }

    // The edit ended: the motion state keeps the copy and slides it out from where it was.
    void end_edit() {
        core.editing.reset();
        core.drawer.reset();
        motion.sync(core);
    }

    ShellView shell() const { return {.motion = motion, .output_sample_rate_hz = sample_rate}; }

    std::optional<float> sample_rate;
};

inline const ui::Event kPress{ui::mouse::Event{ui::mouse::ButtonPressed{ui::mouse::Button::Left}}};
inline const ui::Event kRelease{
    ui::mouse::Event{ui::mouse::ButtonReleased{ui::mouse::Button::Left}}};

// One view of the effects screens alone, 420 px wide at (10, 10).
inline ui::testing::Simulator<EffectsMessage> show_alone(ui::ElementOf<EffectsMessage> element,
                                                         float height = 900) {
    ds::register_embedded_fonts();
    return ui::testing::Simulator<EffectsMessage>(ui::Container<EffectsMessage>(std::move(element))
                                                      .width(ui::Length::fixed(420))
                                                      .padding(ui::Padding::all(10)),
                                                  {.window = {440, height}});
}

// The editor's edits among the published messages, in order.
inline std::vector<core::EffectEdit> edits(ui::testing::Simulator<EffectsMessage>& sim) {
    std::vector<core::EffectEdit> out;
    for (EffectsMessage& m : sim.published()) {
        if (auto* e = std::get_if<core::msg::EditEffect>(&m)) {
            out.push_back(std::move(e->edit));
        }
    }
    return out;
}

}  // namespace qm::screens::testing
