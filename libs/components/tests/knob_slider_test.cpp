/*
 * Drives the knob overlay, the knob slider and the slider row inside a simulator and checks what
 * they draw, publish and expose to assistive technology. Geometry is read back from the drawn
 * primitives, behaviour from the published strings, so a case builds a view, sends input and
 * compares lists. The simulated views are built once and never rebuilt from their messages: a
 * slider that has published "set 80" still has the value 50 it was given. Reading the published
 * messages also empties them, so each comparison covers only the input since the last one.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui-testing/accessible_lines.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// Button events carry no position. They act where the last move_to left the pointer, so a move has
// to come before each press.
const ui::Event kPress{ui::mouse::Event{ui::mouse::ButtonPressed{ui::mouse::Button::Left}}};
const ui::Event kRelease{ui::mouse::Event{ui::mouse::ButtonReleased{ui::mouse::Button::Left}}};

// Turns each value into a readable message such as "set 60". Rounding comes before the cast
// because a cast alone truncates: 59.9999 would then read "set 59".
ds::ValueHandler<Msg> changes() {
    return std::make_shared<const std::function<Msg(float)>>(
        [](float v) { return "set " + std::to_string(static_cast<int>(std::lround(v))); });
}

// The knob (the 30 × 30 quad with a 3-px border) and its shadow (30 × 30, no border), as drawn.
struct Knob {
    std::optional<ui::DrawnPrimitive> face;
    std::optional<ui::DrawnPrimitive> shadow;
};
Knob knob_of(ui::testing::ViewSimulator& sim) {
    // Searches the drawn quads by size and border, since the knob is a drawing without an id to
    // look up. A part that is not drawn stays nullopt, which is how the tests tell a missing
    // shadow or a missing knob. If several quads match, the last one drawn wins.
    Knob knob;
    for (auto p : sim.drawn()) {
        // Drawn bounds reach one pixel past the shape on each side, so they are shrunk before the
        // exact comparison with 30. Without this no quad would match.
        p.bounds = p.bounds.expanded(-1);
        // (The slider's own handle is drawn too, but invisible.)
        if (p.kind != ui::DrawnPrimitive::Kind::Quad || p.bounds.width != 30 ||
            p.bounds.height != 30 || p.color.a == 0) {
            continue;
        }
        (p.border.width == 3 ? knob.face : knob.shadow) = p;
    }
    return knob;
}

TEST(KnobOverlay, TheKnobTravelsTheRailAndStaysOnIt) {
    struct Case {
        float rail_width;
        float position;
        float knob_x;
    };
    // The knob travels the rail width less its own 30 px: on a 230-px rail that is 200, so 0.5
    // gives 10 + 100 = 110. Positions past 1 stop at 210 and NaN counts as 0. A 20-px rail is
    // narrower than the knob, which leaves no travel, so 0.7 still gives 10.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rail starts at x = 10.
    for (const Case& c : std::vector<Case>{{230, 0, 10},
                                           {230, 1, 210},
                                           {230, 0.5f, 110},
                                           {230, 1.5f, 210},
                                           {230, nan, 10},
                                           {20, 0.7f, 10}}) {
        SCOPED_TRACE(c.position);
        Simulator<Msg> sim(
            ui::Container<Msg>(
                KnobOverlay<Msg>(ui::ElementOf<ui::NoMessage>(ui::Space(
                                     ui::Length::fixed(c.rail_width), ui::Length::fixed(30))),
                                 c.position, std::nullopt, true))
                .padding(ui::Padding::all(10)));
        const Knob knob = knob_of(sim);
        ASSERT_TRUE(knob.face && knob.shadow);
        EXPECT_EQ(knob.face->bounds, (ui::Rect{c.knob_x, 10, 30, 30}));
        // The shadow keeps the knob's size and lies 2 px to the right and 2 px down at every
        // position.
        EXPECT_EQ(knob.shadow->bounds, (ui::Rect{c.knob_x + 2, 12, 30, 30}));
    }
}

// An empty on_change becomes a null handler, which is what disables the slider. The release
// message "done" is passed either way, so a disabled slider that published it would be caught too.
// The container's 250 px less 10 px of padding on both sides leave the 230-px rail.
ui::ElementOf<Msg> slider(std::optional<ds::ValueHandler<Msg>> on_change,
                          std::optional<ds::Rgba8> knob_color = std::nullopt) {
    // A 230-px rail over 0..100 at (10, 10).
    return ui::Container<Msg>(
               knob_slider<Msg>(
                   "Gain",
                   {.value = 50, .step = 10, .min = 0, .max = 100, .knob_color = knob_color},
                   on_change.value_or(nullptr), Msg{"done"}))
        .width(ui::Length::fixed(250))
        .padding(ui::Padding::all(10));
}

TEST(KnobSlider, DraggingAndKeysPublishChangesThenTheRelease) {
    Simulator<Msg> sim(slider(changes(), ds::rgb(0xFFD23F)));
    const Knob knob = knob_of(sim);
    ASSERT_TRUE(knob.face && knob.shadow);
    // Value 50 is half of 0..100, so the knob starts at 10 + 0.5 × 200 = 110.
    EXPECT_EQ(knob.face->bounds.x, 110);
    EXPECT_EQ(knob.face->color, ds::rgb(0xFFD23F));
    EXPECT_EQ(knob.face->border.color, ds::kInk);

    // The press alone already sets the value under the pointer, 80. The drag then goes to about
    // 31, which the step of 10 rounds to 30. The release message comes once, after the last
    // change.
    sim.move_to({10 + 230 * 0.8f, 25});
    sim.send({kPress});
    sim.move_to({10 + 230 * 0.31f, 25});
    sim.send({kRelease});
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"set 80", "set 30", "done"}));

    ASSERT_TRUE(sim.focus("a11y:Gain"));
    // Keys start from the view's value 50, not from the dragged 30, so ArrowRight gives 60. Each
    // key that changes the value publishes its own release message, while Tab adds nothing.
    sim.press(ui::NamedKey::ArrowRight);
    sim.press(ui::NamedKey::Home);
    sim.press(ui::NamedKey::Tab);
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"set 60", "done", "set 0", "done"}));
    sim.move_to({100, 25});
    sim.send({ui::Event{ui::mouse::Event{ui::mouse::WheelScrolled{{0, 1}, false}}}});
    EXPECT_TRUE(sim.published().empty()) << "the wheel never reaches the slider";
}

TEST(KnobSlider, WithoutAChangeHandlerItIsFlatAndInert) {
    Simulator<Msg> sim(slider(std::nullopt, ds::rgb(0xFFD23F)));
    // The shadow belongs to the enabled look only, so here just the face is required. A colour is
    // passed on purpose, to show that the plain surface colour replaces it.
    const Knob knob = knob_of(sim);
    ASSERT_TRUE(knob.face);
    EXPECT_FALSE(knob.shadow);
    EXPECT_EQ(knob.face->color, ds::Palette::for_theme(false).surface)
        << "the knob colour is not used";
    sim.move_to({200, 25});
    sim.send({kPress, kRelease});
    // The result of focus is not checked: the test holds whether or not a disabled slider takes
    // focus, as long as no message appears.
    sim.focus("a11y:Gain");
    sim.press(ui::NamedKey::ArrowRight);
    EXPECT_TRUE(sim.published().empty());
}

TEST(KnobSlider, AssistiveTechnologySeesASliderAndMovesItLikeTheKeys) {
    using Kind = ui::AccessibleAction::Kind;
    Simulator<Msg> sim(slider(changes()));
    EXPECT_EQ(
        ui::testing::accessible_lines(ui::collect_accessible_tree(sim.interface(), sim.renderer())),
        std::vector<std::string>{"slider Gain focusable 50 in 0..100"});
    // Performs one action on the slider, addressed by its name without the "a11y:" prefix, and
    // unpacks the type-erased messages. The any_cast throws if a message is not a Msg, which fails
    // the test.
    const auto act = [&](ui::AccessibleAction action) {
        std::vector<Msg> out;
        for (const auto& m :
             ui::perform_accessible_action(sim.interface(), sim.renderer(), "Gain", action)
                 .messages) {
            out.push_back(std::any_cast<Msg>(m));
        }
        return out;
    };
    EXPECT_EQ(act({.kind = Kind::Increase}), (std::vector<Msg>{"set 60", "done"}));
    EXPECT_EQ(act({.kind = Kind::Decrease}), (std::vector<Msg>{"set 40", "done"}));
    // A value set directly is snapped to the step as well: 73 lies nearest to 70.
    EXPECT_EQ(act({.kind = Kind::SetValue, .value = 73}), (std::vector<Msg>{"set 70", "done"}));

    Simulator<Msg> disabled(slider(std::nullopt));
    EXPECT_EQ(ui::testing::accessible_lines(
                  ui::collect_accessible_tree(disabled.interface(), disabled.renderer())),
              std::vector<std::string>{"slider Gain disabled 50 in 0..100"});
}

TEST(SliderRow, PlaceholderCaptionAndTagForms) {
    // The application comes first because Qt's font handling needs one. The fonts are registered
    // before any row is laid out, as the text widths below depend on them.
    ui::ensure_gui_application();
    ASSERT_TRUE(ds::register_embedded_fonts());
    // Leaving on_change unset is what makes a row disabled. The value is 5 in 0..10, hence the "5"
    // in the expected texts.
    auto spec = [](bool enabled, bool placeholder, bool tag) {
        auto s = ds::slider_spec<Msg>("Gain", "Gain", 5, 0, 10);
        s.caption = "How loud";
        s.placeholder = placeholder;
        s.ink = tag;
        if (enabled) {
            s.on_change = changes();
        }
        return s;
    };
    {
        // Disabled and placeholder together give the reduced form: a dash for the value, no
        // caption and no knob.
        Simulator<Msg> sim(slider_row(spec(false, true, false)));
        EXPECT_EQ(sim.drawn_texts(), (std::vector<std::string>{"Gain", "\u2014"}));
        EXPECT_TRUE(sim.exists(by_id("a11y:Gain"))) << "the flat track keeps the id";
        EXPECT_FALSE(knob_of(sim).face);
    }
    {
        Simulator<Msg> sim(slider_row(spec(false, false, false)));
        EXPECT_EQ(sim.drawn_texts(), (std::vector<std::string>{"Gain", "5", "How loud"}));
        EXPECT_TRUE(knob_of(sim).face) << "a disabled row without the flag shows the real slider";
    }
    {
        // The placeholder flag has no effect on an enabled row, which shows its value, caption and
        // slider as usual.
        Simulator<Msg> sim(slider_row(spec(true, true, false)));
        EXPECT_EQ(sim.drawn_texts(), (std::vector<std::string>{"Gain", "5", "How loud"}));
        // The name of an enabled row is body text (DM Sans Medium 14 px), not display text.
        const auto width_in = [&](std::string_view family) {
            ui::Span span;
            span.text = "Gain";
            return sim.renderer()
                .paragraph(
                    {.spans = {span},
                     .font = {.family = std::string(family), .weight = ui::FontWeight::Medium},
                     .size_px = 14,
                     .line_height = ui::LineHeight::relative(1.5f),
                     .wrapping = ui::Wrapping::None})
                .size()
                .width;
        };
        // If both families gave the same width, for example through a common fallback font, the
        // width check below could not tell them apart, so the test stops here.
        ASSERT_NE(width_in(ds::kBodyFamily), width_in(ds::kDisplayFamily));
        const auto name = sim.find(by_text("Gain"));
        ASSERT_TRUE(name);
        EXPECT_FLOAT_EQ(name->bounds.width, width_in(ds::kBodyFamily));
        const auto caption = sim.find(by_text("How loud"));
        const auto header = sim.find(by_text("Gain"));
        const auto rail = sim.find(by_id("a11y:Gain"));
        ASSERT_TRUE(caption && header && rail);
        // From top to bottom the order is name, caption, rail, with a gap between each pair, since
        // the comparisons are strict.
        EXPECT_LT(header->bounds.bottom(), caption->bounds.y);
        EXPECT_LT(caption->bounds.bottom(), rail->bounds.y);
    }
    {
        // With ink set, the value gets an element of its own, whose id is built from its text, and
        // the knob takes the yellow colour.
        Simulator<Msg> sim(slider_row(spec(true, false, true)));
        EXPECT_TRUE(sim.exists(by_id("a11y:5 value")));
        ASSERT_TRUE(knob_of(sim).face);
        EXPECT_EQ(knob_of(sim).face->color, ds::rgb(0xFFD23F));
    }
}

}  // namespace
}  // namespace qm::components
