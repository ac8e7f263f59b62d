// The effect editor: the price picker with its Affiliate / Partner gate, the timing pickers and
// custom rows, the Baby voice's tips, the name and the position.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/screens/effects/effect_editor.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "support/editing_fixture.hpp"

namespace qm::screens {
namespace {

using namespace std::chrono_literals;
using Msg = EffectsMessage;
using testing::EditingFixture;
using testing::edits;
using testing::kPress;
using testing::kRelease;
using testing::record;
using testing::show_alone;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// Opens the pick list and lets its menu unfold.
bool open(Simulator<Msg>& sim, const std::string& id) {
    sim.advance(1s);
    // The result says whether the control was clicked, not whether a menu appeared. The test of
    // channels that cannot sell ignores it and looks for a menu row instead.
    const bool clicked = sim.click(by_id(id));
    sim.advance(500ms);
    return clicked;
}

// Whether the open menu lists exactly these options, in this order (rows below the menu's
// height included, found where they are scrolled to).
void expect_menu(Simulator<Msg>& sim, const std::vector<std::string>& options) {
    // Minus infinity lets the first option pass at any height; each later one must lie strictly
    // below the one before. Rows that are not named are passed over, which the 60-minute case uses
    // by naming just three.
    float above = -std::numeric_limits<float>::infinity();
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        const std::vector<ui::testing::Found> found = sim.find_all(by_text(option));
        // ASSERT macros return from the function they stand in, so a missing option ends this
        // helper but not the test that called it.
        ASSERT_FALSE(found.empty());
        // The menu is laid over the window after everything else.
        EXPECT_GT(found.back().bounds.y, above);
        above = found.back().bounds.y;
    }
}

// The fill drawn under the control with this id (its face's own rectangle).
std::optional<ds::Rgba8> fill_of(Simulator<Msg>& sim, const std::string& id) {
    // Bounds come from the control's id and the colour from the drawn quads, so the two have to be
    // matched by geometry. The result is empty when the control is missing or no quad fits it.
    const auto found = sim.find(by_id(id));
    if (!found) {
        return std::nullopt;
    }
    std::optional<ds::Rgba8> fill;
    for (const ui::DrawnPrimitive& p : sim.drawn()) {
        // A quad's recorded bounds reach 1 px past its edges; the press spring may shift it.
        const ui::Rect b = p.bounds.expanded(-1);
        // Only a quad with a 3 px stroke, nearly the control's width and centred inside it, counts
        // as its face. The slack of 3 px covers small shifts in size, and the last such quad drawn
        // wins.
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.border.width == 3 &&
            std::abs(b.width - found->bounds.width) <= 3 && found->bounds.contains(b.center())) {
            fill = p.color;
        }
    }
    return fill;
}

// The background a selected control has in the light theme, for comparison with what fill_of()
// reads off the screen.
ds::Rgba8 solid(ds::Accent accent) {
    return ds::control_colors(false, accent, ds::ControlKind::Solid).background;
}

// A signed-in state editing one effect priced `sku`, for a channel of `broadcaster_type`
// (none: no profile loaded yet).
EditingFixture priced(std::optional<std::string> sku, std::optional<std::string> broadcaster_type) {
    // An effect without a sku is a free one; the picker then marks the Free chip.
    api::VoiceEffectDto effect = record("fx", "robot", "Robo");
    effect.sku = std::move(sku);
    EditingFixture f({effect});
    // With no type given the profile itself stays unset, which is a different state from a loaded
    // profile whose type does not allow selling.
    if (broadcaster_type) {
        f.core.twitch_profile = testing::profile("Alice");
        f.core.twitch_profile->broadcaster_type = *broadcaster_type;
    }
    return f;
}

// Shows the picker by itself, without the drawer or the window, for the first effect of the
// library. The picker reads the gate from the core and the price from the effect.
Simulator<Msg> price_picker(const EditingFixture& f) {
    return show_alone(effect_price_picker(f.core, f.core.library->front()));
}

TEST(PricePicker, TheChipOfThePriceIsSelectedAndAChipSetsItsPrice) {
    EditingFixture f = priced("larkmoss_voiceChange_300", "affiliate");
    auto sim = price_picker(f);
    EXPECT_EQ(fill_of(sim, "a11y:Price 300 Bits"), solid(ds::Accent::Yellow));
    // Checks that the selection is exclusive: the yellow must be on the chip of the price and on
    // none of these.
    for (const char* other : {"a11y:Price Free", "a11y:Price 100 Bits", "a11y:Price 1,000 Bits"}) {
        EXPECT_NE(fill_of(sim, other), solid(ds::Accent::Yellow)) << other;
    }
    EXPECT_TRUE(sim.drawn_text("More\u2026"));
    EXPECT_TRUE(sim.drawn_text("1,000"));
    EXPECT_FALSE(sim.drawn_text("Only available for Affiliate / Partner"));
    // The clicks are only recorded and never run through the core, so the effect still costs 300
    // when the second chip is clicked. Both edits are then expected in click order.
    ASSERT_TRUE(sim.click(by_id("a11y:Price Free")));
    ASSERT_TRUE(sim.click(by_id("a11y:Price 500 Bits")));
    EXPECT_EQ(edits(sim), (std::vector<core::EffectEdit>{
                              core::effect_edit::Price{.sku = std::nullopt},
                              core::effect_edit::Price{.sku = "larkmoss_voiceChange_500"}}));

    // Free is marked in lime, where a chosen paid price is marked in yellow.
    EditingFixture free = priced(std::nullopt, "partner");
    auto free_sim = price_picker(free);
    EXPECT_EQ(fill_of(free_sim, "a11y:Price Free"), solid(ds::Accent::Lime));
}

TEST(PricePicker, OtherPricesAreInTheMoreListWhichShowsTheChosenOne) {
    // No chip stands for 1,500, so the choice has to show on the control of the list: it takes
    // both the price text and the selected colour.
    EditingFixture f = priced("larkmoss_voiceChange_1500", "partner");
    auto sim = price_picker(f);
    EXPECT_TRUE(sim.drawn_text("1,500 Bits")) << "the anchor";
    EXPECT_EQ(fill_of(sim, "a11y:More prices"), solid(ds::Accent::Yellow));
    for (const char* chip : {"a11y:Price Free", "a11y:Price 100 Bits", "a11y:Price 1,000 Bits"}) {
        EXPECT_NE(fill_of(sim, chip), solid(ds::Accent::Yellow)) << chip;
    }
    ASSERT_TRUE(open(sim, "a11y:More prices"));
    // Without the chips' prices, in ascending order.
    expect_menu(
        sim, {"10 Bits",    "25 Bits",    "50 Bits",    "75 Bits",    "150 Bits",   "250 Bits",
              "350 Bits",   "400 Bits",   "450 Bits",   "550 Bits",   "600 Bits",   "650 Bits",
              "700 Bits",   "750 Bits",   "800 Bits",   "850 Bits",   "900 Bits",   "950 Bits",
              "1,500 Bits", "1,600 Bits", "1,700 Bits", "1,800 Bits", "1,900 Bits", "2,000 Bits"});
    // A price that has a chip must not be offered a second time in the list.
    for (const char* chip : {"100 Bits", "200 Bits", "1,000 Bits"}) {
        EXPECT_FALSE(sim.exists(by_text(chip))) << chip;
    }
    // The menu opens scrolled to the chosen price.
    ASSERT_TRUE(sim.click(by_text("950 Bits")));
    EXPECT_EQ(edits(sim), (std::vector<core::EffectEdit>{
                              core::effect_edit::Price{.sku = "larkmoss_voiceChange_950"}}));

    // The test product stays listed (and chosen) for an effect priced with it.
    EditingFixture test = priced("larkmoss_voiceChange_dev_test", "partner");
    auto test_sim = price_picker(test);
    EXPECT_TRUE(test_sim.drawn_text("Test \u00B7 1 Bit"));
}

TEST(PricePicker, ChannelsThatCannotSellSeeTheNoteAndDeadControls) {
    // The comparison is case-sensitive: "Partner" is refused although "partner" may sell. A
    // profile that has not been loaded counts as not allowed too.
    for (const std::optional<std::string>& type :
         {std::optional<std::string>(""), std::optional<std::string>("Partner"),
          std::optional<std::string>()}) {
        SCOPED_TRACE(type.value_or("no profile"));
        EditingFixture f = priced(std::nullopt, type);
        EXPECT_FALSE(price_gate(f.core));
        auto sim = price_picker(f);
        EXPECT_TRUE(sim.drawn_text("Only available for Affiliate / Partner"));
        // The controls are still drawn but must do nothing, so the result of the click is dropped
        // and the lack of messages is what gets checked.
        sim.click(by_id("a11y:Price 100 Bits"));
        open(sim, "a11y:More prices");
        EXPECT_FALSE(sim.drawn_text("10 Bits")) << "the list opened";
        EXPECT_TRUE(sim.published().empty());
    }
}

// The picker of a draft whose duration is `amount` (minutes when `minutes`).
Simulator<Msg> timing_picker(core::TimingKind kind, double amount, bool minutes) {
    // The kind selects which pair of fields is filled, the duration's or the cooldown's. The
    // amount is in the unit given by the flag, so 60 with minutes set is an hour.
    core::EffectDraft draft;
    draft.timing_value(kind) = amount;
    draft.timing_in_minutes(kind) = minutes;
    return show_alone(effect_timing_picker(
        draft, kind, kind == core::TimingKind::Duration ? "Duration" : "Cooldown"));
}

TEST(TimingPicker, TheDraftsValueIsChosenAmongThePresets) {
    // 37 seconds is no preset, so it gets a row of its own, sorted in between 0:30 and 0:45.
    // Without it the menu would have no row for the current value.
    auto custom = timing_picker(core::TimingKind::Duration, 37, false);
    EXPECT_EQ(custom.drawn_texts().at(1), "0:37");
    ASSERT_TRUE(open(custom, "a11y:Duration"));
    expect_menu(custom, {"0:05", "0:10", "0:15", "0:20", "0:30", "0:37", "0:45", "1:00", "2:00",
                         "Custom\u2026"});
    // "Custom…", the last row, by keyboard.
    custom.press(ui::NamedKey::End);
    custom.press(ui::NamedKey::Enter);
    EXPECT_EQ(edits(custom), (std::vector<core::EffectEdit>{core::effect_edit::ChooseCustom{
                                 .kind = core::TimingKind::Duration}}));

    // The picker counts minutes past the hour, so this reads 60:00, while the custom row's text
    // for the same amount is 01:00:00. The added row comes after 2:00, the longest duration
    // preset.
    auto hour = timing_picker(core::TimingKind::Duration, 60, true);
    EXPECT_EQ(hour.drawn_texts().at(1), "60:00");
    ASSERT_TRUE(open(hour, "a11y:Duration"));
    expect_menu(hour, {"2:00", "60:00", "Custom\u2026"});

    // Zero is itself a preset for the cooldown, so no extra row is added. The cooldown has its own
    // list, running up to 15:00, where the duration's presets end at 2:00.
    auto none = timing_picker(core::TimingKind::Cooldown, 0, false);
    EXPECT_EQ(none.drawn_texts().at(1), "0:00");
    ASSERT_TRUE(open(none, "a11y:Cooldown"));
    expect_menu(none, {"0:00", "0:30", "1:00", "1:30", "2:00", "3:00", "5:00", "10:00", "15:00",
                       "Custom\u2026"});
    EXPECT_EQ(none.find_all(by_text("0:00")).size(), 2u) << "the anchor and one row";
    // The chosen preset again still asks for it (the core hides a custom row).
    ASSERT_TRUE(none.click(by_text("1:30")));
    // Presets are sent in milliseconds whatever unit the draft uses: 1:30 is 90 seconds, so
    // 90'000.
    EXPECT_EQ(edits(none), (std::vector<core::EffectEdit>{core::effect_edit::Preset{
                               .ms = 90'000, .kind = core::TimingKind::Cooldown}}));
}

TEST(CustomTiming, TheValueTextIsZeroPaddedWithHoursFromAnHour) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double amount;
        bool minutes;
        std::string text;
    };
    // The amount is turned into whole seconds and kept between zero and one hour: 1.5 minutes is
    // 90 seconds, so 01:30; 29.5 seconds rounds up to 30; -3 and not-a-number give 00:00; 1e9
    // minutes stops at 01:00:00.
    for (const Case& c : std::vector<Case>{{45, false, "00:45"},
                                           {1.5, true, "01:30"},
                                           {59, true, "59:00"},
                                           {60, true, "01:00:00"},
                                           {0, false, "00:00"},
                                           {29.5, false, "00:30"},
                                           {-3, false, "00:00"},
                                           {nan, true, "00:00"},
                                           {1e9, true, "01:00:00"}}) {
        EXPECT_EQ(custom_timing_text(c.amount, c.minutes), c.text) << c.amount;
    }
}

// The draft comes from the core and the effect is passed separately, so a test can pair the draft
// with an effect that the library does not hold. An edit must be open, as the draft is
// dereferenced without a check.
Simulator<Msg> editor(const EditingFixture& f, const api::VoiceEffectDto& effect) {
    return show_alone(effect_editor(f.core, f.shell(), *f.core.editing, effect, true), 2000);
}

TEST(EffectEditor, OnlyTheBabyVoiceShowsItsTipsAboveTheName) {
    EditingFixture baby({record("b", "baby", "Tiny")});
    auto sim = editor(baby, baby.core.library->front());
    const auto tips = sim.find_all(by_id("a11y:Baby voice tips"));
    ASSERT_EQ(tips.size(), 1u);
    // A smaller y is higher up, so this checks the order on screen as well as the presence of the
    // tips.
    EXPECT_LT(tips[0].bounds.y, sim.find(by_id("a11y:Title"))->bounds.y);
    EXPECT_TRUE(sim.drawn_text("Talk like a toddler"));

    EditingFixture robot({record("r", "robot", "Robo")});
    auto robot_sim = editor(robot, robot.core.library->front());
    EXPECT_FALSE(robot_sim.exists(by_id("a11y:Baby voice tips")));
}

TEST(EffectEditor, CustomRowsFollowThePickersAndCommitOnRelease) {
    EditingFixture f({record("r", "robot", "Robo")});
    // Set on the draft directly, in place of choosing "Custom…" in each picker; the flags are what
    // bring the two extra rows into view.
    f.core.editing->custom_duration = true;
    f.core.editing->custom_cooldown = true;
    // The two amounts differ, so the texts 00:15 and 00:30 below show which row reads which value.
    // The duration is the one the fixture starts with.
    f.core.editing->cooldown_value = 30;
    auto sim = editor(f, f.core.library->front());
    const float pickers = sim.find(by_id("a11y:Duration"))->bounds.y;
    const float duration = sim.find(by_id("a11y:Custom duration"))->bounds.y;
    const float cooldown = sim.find(by_id("a11y:Custom cooldown"))->bounds.y;
    EXPECT_LT(pickers, duration);
    EXPECT_LT(duration, cooldown);
    EXPECT_TRUE(sim.drawn_text("00:15"));
    EXPECT_TRUE(sim.drawn_text("00:30"));

    // Toggling the unit of 30 seconds asks for minutes (the core keeps the 30).
    ASSERT_TRUE(sim.click(by_id("a11y:Custom cooldown unit")));
    // The edit carries the new unit but no amount; converting or keeping the number is left to the
    // core.
    EXPECT_EQ(edits(sim), (std::vector<core::EffectEdit>{core::effect_edit::Unit{
                              .kind = core::TimingKind::Cooldown, .minutes = true}}));

    // Dragging: one amount per change, the commit only on release.
    const ui::Rect slider = sim.find(by_id("a11y:Custom duration"))->bounds;
    const float y = slider.center().y;
    sim.move_to({slider.x + slider.width * 0.5f, y});
    sim.send({kPress});
    sim.move_to({slider.x + slider.width * 0.9f, y});
    // Reading the edits here uses them up, so the check after the release sees only what the
    // release itself sent.
    const std::vector<core::EffectEdit> moving = edits(sim);
    // One from the press at half of the track and one from the move to nine tenths. A commit sent
    // too early would make a third.
    ASSERT_EQ(moving.size(), 2u);
    for (const core::EffectEdit& e : moving) {
        const auto* amount = std::get_if<core::effect_edit::CustomValue>(&e);
        ASSERT_NE(amount, nullptr);
        EXPECT_EQ(amount->kind, core::TimingKind::Duration);
    }
    sim.send({kRelease});
    // The commit names only the kind. The amount has already reached the draft through the earlier
    // edits.
    EXPECT_EQ(edits(sim), (std::vector<core::EffectEdit>{core::effect_edit::CommitTiming{
                              .kind = core::TimingKind::Duration}}));
}

TEST(EffectEditor, NameAndPositionSendTheirEdits) {
    std::vector<api::VoiceEffectDto> library = {
        record("a", "robot", "Alpha"), record("b", "giant", ""), record("c", "baby", "Gamma")};
    // The positions differ from the order in the vector: by position the effects are b, a, c. A
    // list built in vector order would therefore give the wrong labels below.
    library[0].position = 2;
    library[1].position = 1;
    library[2].position = 3;
    EditingFixture f(library);
    f.edit("a");
    // Clearing the draft's name leaves the library's title alone, which is why the position list
    // still says "Alpha" while the name field shows its placeholder.
    f.core.editing->name.clear();
    auto sim = editor(f, f.core.library->front());
    EXPECT_TRUE(sim.drawn_text("Name")) << "the placeholder of the empty name";
    EXPECT_TRUE(sim.drawn_text("2 \u2014 Alpha")) << "its place in display order";

    ASSERT_TRUE(sim.click(by_id("a11y:Title")));
    sim.type("Hi");
    sim.press(ui::NamedKey::Enter);
    ASSERT_TRUE(open(sim, "a11y:Position"));
    // The second effect has no title, so its row falls back to the name of its kind.
    EXPECT_TRUE(sim.drawn_text("1 \u2014 Giant"));
    ASSERT_TRUE(sim.click(by_text("3 \u2014 Gamma")));
    // Each typed character sends the whole text so far, hence "H" and then "Hi", and Enter adds
    // the commit. The core is not run in between, so the field itself must remember the first
    // letter. The row chosen last sends its position number, 3.
    EXPECT_EQ(edits(sim),
              (std::vector<core::EffectEdit>{
                  core::effect_edit::Name{.text = "H"}, core::effect_edit::Name{.text = "Hi"},
                  core::effect_edit::CommitName{}, core::effect_edit::Position{.position = 3}}));

    // The copy of an effect no longer in the library: nothing chosen, every entry still sends.
    api::VoiceEffectDto gone = record("z", "robot", "Gone");
    // The draft is still that of "a"; only the effect handed to the editor is foreign to the
    // library, so it has no row of its own in the position list.
    auto orphan = editor(f, gone);
    ASSERT_TRUE(open(orphan, "a11y:Position"));
    ASSERT_TRUE(orphan.click(by_text("1 \u2014 Giant")));
    EXPECT_EQ(edits(orphan),
              (std::vector<core::EffectEdit>{core::effect_edit::Position{.position = 1}}));
}

}  // namespace
}  // namespace qm::screens
