// The voice settings of the editor: one control per catalogue parameter (slider rows, pick
// lists, the only-with rule and its hint), the censor's live meter, and the settings card with
// the lane's problem and latency.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/core_update.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "support/editing_fixture.hpp"

namespace qm::screens {
namespace {

using Msg = EffectsMessage;
using testing::EditingFixture;
using testing::edits;
using testing::json;
using testing::kPress;
using testing::kRelease;
using testing::record;
using testing::show_alone;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

const std::string kNbsp = "\u00A0";

domain::EffectParams params(const domain::EffectId& effect, std::string_view settings) {
    return domain::EffectParams::from_json(effect, json(settings));
}

// The control of the parameter `key` of `type` for the draft settings.
ui::ElementOf<Msg> control(std::string_view type, std::string_view key, std::string_view settings,
                           std::string_view raw = "") {
    const domain::EffectId effect = domain::EffectId::from_id(type);
    const auto specs = effect.param_specs();
    const auto spec = std::ranges::find(specs, key, &domain::ParamSpec::key);
    EXPECT_NE(spec, specs.end()) << key;
    return effect_parameter_controls(effect, *spec,
                                     static_cast<std::uint16_t>(spec - specs.begin()),
                                     params(effect, settings), json(raw.empty() ? settings : raw));
}

// Press at `from` of the slider's width, move to `to`, release.
void drag(Simulator<Msg>& sim, const std::string& id, float from, float to) {
    const auto slider = sim.find(by_id(id));
    ASSERT_TRUE(slider);
    const float y = slider->bounds.center().y;
    sim.move_to({slider->bounds.x + slider->bounds.width * from, y});
    sim.send({kPress});
    sim.move_to({slider->bounds.x + slider->bounds.width * to, y});
    sim.send({kRelease});
}

bool has_knob(Simulator<Msg>& sim) {
    // A quad's recorded bounds take in its border's outer edge.
    return std::ranges::any_of(sim.drawn(), [](const ui::DrawnPrimitive& p) {
        const ui::Rect face = p.bounds.expanded(-1);
        return p.kind == ui::DrawnPrimitive::Kind::Quad && p.border.width == 3 &&
               face.width == 30 && face.height == 30;
    });
}

TEST(ParameterControls, RangesAreSliderRowsInTheirThreeForms) {
    struct Case {
        std::string name;
        ui::ElementOf<Msg> element;
        std::vector<std::string> texts;
        bool knob;
    };
    const core::CensorMeter meter{.level = 0.2f, .threshold = 0.5f, .above = false};
    std::vector<Case> cases;
    // The ordinary row: name and value text, the knob on the rail.
    cases.push_back({"ordinary",
                     control("intergalactic", "frequency", R"({"frequency": 250})"),
                     {"Frequency Shift", "250" + kNbsp + "Hz"},
                     true});
    // A parameter that does not apply: the placeholder dash over a flat track, and the hint.
    cases.push_back(
        {"placeholder",
         control("high-pitch", "formant", R"({"algorithm": "signalsmith", "formant": 3})"),
         {"Voice Size", "\u2014", "\U0000E0F9", "Only with Natural"},
         false});
    // The censor's threshold: the value on the tilted tag (drawn on its canvas), the caption
    // under the name.
    const domain::ParamSpec& threshold = domain::kCensorParams.spec(domain::CensorParam::Threshold);
    const auto threshold_row = [&] {
        return std::move(censor_meter_group(
                             threshold, 0,
                             params(domain::EffectId::Censor, R"({"threshold": 0.5})"), meter, true)
                             .front());
    };
    cases.push_back({"tag",
                     threshold_row(),
                     {"Threshold", "Your voice is always muted. Sounds above this line beep"},
                     true});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = show_alone(std::move(c.element));
        std::vector<std::string> texts = sim.drawn_texts();
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(has_knob(sim), c.knob);
    }
    auto tag = show_alone(threshold_row());
    EXPECT_TRUE(tag.exists(by_id("a11y:-6.0" + kNbsp + "dB value")));
}

TEST(ParameterControls, ASliderPublishesEachChangeThenOneCommitAndADisabledOneNothing) {
    // Note: 55..440 Hz in steps of 1.
    auto sim = show_alone(control("robot", "note", R"({"note": 110})"));
    drag(sim, "a11y:Note", 0.5f, 0.9f);
    const std::vector<core::EffectEdit> sent = edits(sim);
    ASSERT_GE(sent.size(), 3u);
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        const auto* value = std::get_if<core::effect_edit::ParamValue>(&sent[i]);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(value->index, 0);
        EXPECT_EQ(value->value, std::round(value->value)) << "off the slider's step";
    }
    EXPECT_GT(std::get<core::effect_edit::ParamValue>(sent[sent.size() - 2]).value, 360.0f);
    EXPECT_EQ(sent.back(), core::EffectEdit(core::effect_edit::Save{}));

    auto disabled = show_alone(control("radio", "feedback", R"({"mode": "walkie"})"));
    drag(disabled, "a11y:Feedback", 0.2f, 0.8f);
    EXPECT_TRUE(disabled.published().empty());
}

// A negated parameter shows the negated stored value and sends what it shows; the core stores
// it negated again.
TEST(ParameterControls, ANegatedSliderShowsAndSendsItsDisplayValue) {
    EditingFixture f({record("low", "low-pitch", "Low", R"({"pitch": -5})")});
    auto sim = show_alone(
        effect_settings_panel(f.core, f.shell(), *f.core.editing, f.core.library->front(), true));
    EXPECT_TRUE(sim.drawn_text("Level" + kNbsp + "5"));
    ASSERT_TRUE(sim.focus("a11y:Pitch"));
    sim.press(ui::NamedKey::End);
    const std::vector<core::EffectEdit> sent = edits(sim);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], core::EffectEdit(core::effect_edit::ParamValue{.value = 20, .index = 0}));
    core::core_update(f.core, core::msg::EditEffect{sent[0]}, core::Now::at(0, 0));
    EXPECT_EQ(*f.core.editing->settings.find("pitch"), JsonValue(-20));
    sim.show(
        effect_settings_panel(f.core, f.shell(), *f.core.editing, f.core.library->front(), true));
    EXPECT_TRUE(sim.drawn_text("Level" + kNbsp + "20"));
}

// The radio's mode decides which of its sliders apply; the others show their hint, and picking
// the mode they need (through the core) enables them.
TEST(ParameterControls, OnlyWithParametersWaitForTheirChoiceWithTheirHint) {
    EditingFixture f({record("fx", "radio", "Radio", R"({"mode": "megaphone"})")});
    const auto panel = [&] {
        return effect_settings_panel(f.core, f.shell(), *f.core.editing, f.core.library->front(),
                                     true);
    };
    auto sim = show_alone(panel());
    EXPECT_TRUE(sim.drawn_text("Only with Walkie-Talkie or Radio")) << "Static";
    const auto walkie_only = sim.find_all(by_text("Only with Walkie-Talkie"));
    EXPECT_EQ(walkie_only.size(), 2u) << "Squelch and Threshold";
    EXPECT_FALSE(sim.drawn_text("Only with Megaphone")) << "Feedback applies";

    ASSERT_TRUE(sim.click(by_id("a11y:Mode")));
    ASSERT_TRUE(sim.click(by_text("Walkie-Talkie")));
    const std::vector<core::EffectEdit> sent = edits(sim);
    ASSERT_EQ(sent, (std::vector<core::EffectEdit>{
                        core::effect_edit::OptionValue{.key = "walkie", .index = 0}}));
    core::core_update(f.core, core::msg::EditEffect{sent[0]}, core::Now::at(0, 0));
    sim.show(panel());
    EXPECT_FALSE(sim.drawn_text("Only with Walkie-Talkie or Radio"));
    EXPECT_TRUE(sim.find_all(by_text("Only with Walkie-Talkie")).empty());
    EXPECT_TRUE(sim.drawn_text("Only with Megaphone"));
}

TEST(ParameterControls, AChoiceIsFoundByItsKeyTextBeforeItsNumber) {
    struct Case {
        std::string raw;
        std::string typed;
        std::optional<std::string> shown;
    };
    for (const Case& c : std::vector<Case>{
             // The key wins over the typed value's number, which names another option.
             {R"({"chord": "octave"})", R"({"chord": "fifth"})", "Octave"},
             // Only a number: the first option with it.
             {"{}", R"({"chord": "minor"})", "Minor"},
             // A text that names no option falls back to the number.
             {R"({"chord": "bogus"})", R"({"chord": "fifth"})", "Fifth"},
         }) {
        SCOPED_TRACE(c.raw);
        auto sim = show_alone(control("robot", "chord", c.typed, c.raw));
        const std::vector<std::string> texts = sim.drawn_texts();
        EXPECT_EQ(texts.at(0), "Chord");
        EXPECT_EQ(texts.at(1), *c.shown);
    }
}

// A choice that only applies with another choice: while it does not, the pick list shows the
// dash whatever is stored, does not open and publishes nothing.
TEST(ParameterControls, ADisabledChoiceShowsADashAndDoesNotOpen) {
    constexpr std::string_view megaphone[] = {"megaphone"};
    const domain::ParamSpec spec{domain::ChoiceParam{domain::kRobotChords}, "chord", "Chord",
                                 domain::OnlyWith{"mode", megaphone}};
    const domain::EffectId radio = domain::EffectId::Radio;
    auto sim =
        show_alone(effect_parameter_controls(radio, spec, 7, params(radio, R"({"mode": "walkie"})"),
                                             json(R"({"mode": "walkie", "chord": "fifth"})")));
    EXPECT_EQ(sim.drawn_texts(), (std::vector<std::string>{"Chord", "\u2014", "\U0000E06D",
                                                           "\U0000E0F9", "Only with Megaphone"}));
    ASSERT_TRUE(sim.click(by_id("a11y:Chord")));
    EXPECT_FALSE(sim.drawn_text("Fifth"));
    EXPECT_TRUE(sim.published().empty());
}

// What a meter of `level` against `threshold` draws, 400 px wide.
struct MeterDrawing {
    ui::Rect track;
    ui::Rect fill;
    ui::Rect marker;
    std::vector<ui::Rect> pink;
    std::vector<ui::Rect> caps;
    std::optional<ds::Rgba8> callout;
    std::vector<std::string> texts;
};
MeterDrawing draw_meter(float level, float threshold, bool tall) {
    const domain::ParamSpec& spec = domain::kCensorParams.spec(domain::CensorParam::Threshold);
    std::vector<ui::ElementOf<Msg>> group = censor_meter_group(
        spec, 0, params(domain::EffectId::Censor, "{}"),
        {.level = level, .threshold = threshold, .above = threshold < level}, tall);
    auto sim = show_alone(std::move(group.back()));
    MeterDrawing out;
    out.track = sim.find(by_id("a11y:Input level"))->bounds;
    out.fill = sim.find(by_id("a11y:Input level fill"))->bounds;
    out.marker = sim.find(by_id("a11y:Threshold marker"))->bounds;
    const ui::Rect callout = sim.find(by_id("a11y:Censor callout"))->bounds;
    for (const ui::DrawnPrimitive& p : sim.drawn()) {
        if (p.kind != ui::DrawnPrimitive::Kind::Quad) {
            continue;
        }
        // A quad's recorded bounds reach 1 px past its edges.
        const ui::Rect b = p.bounds.expanded(-1);
        if (p.color == ds::rgb(0xFF4FA0)) {
            out.pink.push_back(b);
        } else if (p.color == ds::kInk && b.width == 3 && out.track.contains(b.center())) {
            out.caps.push_back(b);
        } else if (b == callout) {
            out.callout = p.color;
        }
    }
    out.texts = sim.drawn_texts();
    return out;
}

TEST(CensorMeter, TheBarShowsTheLevelAgainstTheThreshold) {
    // Above: the pink part from the threshold to the level, ending in a 3-px ink cap.
    MeterDrawing above = draw_meter(0.8f, 0.5f, false);
    const float inner = above.track.width - 6;
    EXPECT_EQ(above.track.height, 20);
    EXPECT_EQ(above.fill.x, above.track.x + 3);
    EXPECT_NEAR(above.fill.width, 0.8f * inner, 0.5f);
    ASSERT_EQ(above.pink.size(), 1u);
    ASSERT_EQ(above.caps.size(), 1u);
    EXPECT_NEAR(above.pink[0].x, above.fill.x + 0.5f * inner, 3.0f);
    EXPECT_NEAR(above.pink[0].x + above.pink[0].width, above.caps[0].x, 0.5f);
    EXPECT_NEAR(above.caps[0].x + 3, above.fill.x + above.fill.width, 0.5f);
    EXPECT_EQ(above.callout, ds::rgb(0xB6F23A));
    EXPECT_NE(std::ranges::find(above.texts, "Your voice is loud enough to trigger the beep"),
              above.texts.end());
    EXPECT_NE(std::ranges::find(above.texts, "\U0000E06C"), above.texts.end()) << "the check";
    // The marker stands out 7 px above and below the track, at the threshold.
    EXPECT_NEAR(above.marker.x, above.track.x + 0.5f * (above.track.width - 4), 0.5f);
    EXPECT_EQ(above.marker.height, 34);

    // Below, and level with the threshold (the test is strict): no pink part, no cap.
    for (const float level : {0.5f, 0.7f}) {
        SCOPED_TRACE(level);
        MeterDrawing quiet = draw_meter(level, 0.7f, true);
        EXPECT_EQ(quiet.track.height, 26);
        EXPECT_NEAR(quiet.fill.width, level * (quiet.track.width - 6), 0.5f);
        EXPECT_TRUE(quiet.pink.empty());
        EXPECT_TRUE(quiet.caps.empty());
        EXPECT_NEAR(quiet.marker.x, quiet.track.x + 0.7f * (quiet.track.width - 4), 0.5f);
        EXPECT_EQ(quiet.marker.height, 40);
        EXPECT_EQ(quiet.callout, ds::rgb(0xFFF5D5));
        EXPECT_NE(std::ranges::find(quiet.texts, "Talk a bit louder to trigger the beep"),
                  quiet.texts.end());
    }

    // The ends: a full bar with the marker at the left, an empty one with it at the right.
    MeterDrawing full = draw_meter(1.0f, 0.0f, false);
    EXPECT_NEAR(full.fill.width, full.track.width - 6, 0.5f);
    EXPECT_NEAR(full.marker.x, full.track.x, 0.5f);
    MeterDrawing empty = draw_meter(0.0f, 1.0f, false);
    EXPECT_EQ(empty.fill.width, 0);
    EXPECT_NEAR(empty.marker.x + 4, empty.track.x + empty.track.width, 0.5f);
    // Out of range and not a number: clamped, never past the track.
    MeterDrawing wild = draw_meter(7.0f, std::numeric_limits<float>::quiet_NaN(), false);
    EXPECT_NEAR(wild.fill.width, wild.track.width - 6, 0.5f);
    EXPECT_NEAR(wild.marker.x, wild.track.x, 0.5f);
}

TEST(CensorMeter, TheLevelInWholeDecibels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [level, text] : std::vector<std::pair<float, std::string>>{{0.0f, "-\u221E"},
                                                                                {nan, "-\u221E"},
                                                                                {-0.5f, "-\u221E"},
                                                                                {inf, "-\u221E"},
                                                                                {1.0f, "0"},
                                                                                {0.9999f, "0"},
                                                                                {0.5f, "-6"},
                                                                                {0.001f, "-60"}}) {
        EXPECT_EQ(level_db_text(level), text + kNbsp + "dB") << level;
    }
}

TEST(SettingsPanel, TheLatencyLineIsTheLanesLatencyAtTheOutputRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint32_t samples;
        std::optional<float> rate;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{1024, 48'000.0f, "Latency: 21.333334 ms"},
                                           {1024, std::nullopt, "Latency: 21.333334 ms"},
                                           {480, 48'000.0f, "Latency: 10 ms"},
                                           {0, 44'100.0f, "Latency: 0 ms"},
                                           {441, 44'100.0f, "Latency: 10 ms"},
                                           {1024, 0.0f, "Latency: 0 ms"},
                                           {1024, -48'000.0f, "Latency: 0 ms"},
                                           {1024, nan, "Latency: 0 ms"}}) {
        EXPECT_EQ(latency_text(c.samples, c.rate), c.text) << c.samples;
    }
}

std::vector<std::string> panel_texts(const EditingFixture& f, const core::EffectDraft& draft,
                                     const api::VoiceEffectDto& effect) {
    auto sim = show_alone(effect_settings_panel(f.core, f.shell(), draft, effect, false));
    return sim.drawn_texts();
}

std::size_t place(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::ranges::find(texts, text) - texts.begin());
}

TEST(SettingsPanel, ACensorEditedLiveShowsItsMeterBetweenThresholdAndVolume) {
    EditingFixture f({record("fx", "censor", "Bleep", R"({"threshold": 0.5, "volume": 0.25})")});
    core::LaneEntry lane;
    lane.state = core::LaneState::Failed;
    lane.error = "the effect produced invalid audio and was muted";
    lane.latency_samples = 480;
    f.core.lanes["fx"] = lane;
    const std::vector<std::string> live = panel_texts(f, *f.core.editing, f.core.library->front());
    const std::vector<std::size_t> order = {
        place(live, "the effect produced invalid audio and was muted"), place(live, "Threshold"),
        place(live, "YOUR MIC, LIVE"), place(live, "Volume"), place(live, "Latency: 10 ms")};
    EXPECT_TRUE(std::ranges::is_sorted(order));
    EXPECT_LT(order.back(), live.size());

    // The copy the drawer keeps while it closes: no live edit, no meter.
    const core::EffectDraft kept = *f.core.editing;
    const api::VoiceEffectDto effect = f.core.library->front();
    f.end_edit();
    const std::vector<std::string> closing = panel_texts(f, kept, effect);
    EXPECT_LT(place(closing, "Threshold"), place(closing, "Volume"));
    EXPECT_EQ(place(closing, "YOUR MIC, LIVE"), closing.size());
}

TEST(SettingsPanel, AnUnknownTypeHasNoControlsAndItsTypeInQuotes) {
    EditingFixture f({record("fx", "zap-3000", "Zap")});
    core::LaneEntry lane;
    lane.state = core::LaneState::Ready;
    lane.note = core::lane_note::UnknownType{.type = "zap-3000"};
    f.core.lanes["fx"] = lane;
    EXPECT_EQ(panel_texts(f, *f.core.editing, f.core.library->front()),
              (std::vector<std::string>{"Unknown effect type \"zap-3000\": it plays the dry mic",
                                        "Latency: 0 ms"}));
    // A lane built again without the problem: the line goes.
    f.core.lanes["fx"].note = std::monostate{};
    EXPECT_EQ(panel_texts(f, *f.core.editing, f.core.library->front()),
              (std::vector<std::string>{"Latency: 0 ms"}));
}

}  // namespace
}  // namespace qm::screens
