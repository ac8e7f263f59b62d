/*
 * Builds the toolkit's ready-made pieces, lays them out in a simulator and checks them by what was
 * laid out and what was recorded as drawn. Layout bounds come from a lookup by accessibility id,
 * colours and painted shapes from the list of drawn primitives. That list is in painting order, so
 * a shadow comes before the box that covers it, and several tests rely on its index. Text
 * positions need a correction, because the recording makes each text's bounds larger than its box.
 */
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/icon_tile.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/picker_face.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ds {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;

// Quads as drawn, less the 1 px of antialiased edge the recording adds.
std::vector<ui::DrawnPrimitive> quads(ui::testing::ViewSimulator& sim) {
    std::vector<ui::DrawnPrimitive> out;
    // Each primitive is copied, so shrinking its bounds leaves the recording as it was.
    for (auto p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Quad) {
            p.bounds = p.bounds.expanded(-1);
            out.push_back(p);
        }
    }
    return out;
}

// Keeps the widget 20 px away from the window's edges, so that it does not start at the origin.
ui::ElementOf<Msg> padded(ui::ElementOf<Msg> e) {
    return ui::Container<Msg>(std::move(e)).padding(ui::Padding::all(20));
}

// Zero padding and a fixed height must reach the layout unchanged. The second half checks that
// inverting an Outline button gives it a white shadow, 3 px to the right and 3 px down.
TEST(Button, SizeOverridesAndTheInvertedButtonsWhiteShadow) {
    auto tight = ButtonSpec<Msg>::make("Go", "Go");
    tight.message = Msg{"go"};
    tight.padding = 0.0f;
    tight.height = 24.0f;
    Simulator<Msg> sim(padded(button(std::move(tight))));
    // The lookup is dereferenced unchecked, so the id must match the spec's accessibility label
    // exactly.
    const ui::Rect b = sim.find(by_id("a11y:Go"))->bounds;
    EXPECT_EQ(b.height, 24.0f);
    // The recording widens a text by 4 px on each side for glyphs that reach past their box.
    EXPECT_NEAR(b.width, sim.drawn_text("Go")->bounds.width - 8, 0.5)
        << "the label touches its sides";

    auto inverted = ButtonSpec<Msg>::make("Later", "Later");
    inverted.message = Msg{"later"};
    inverted.kind = ControlKind::Outline;
    inverted.inverted = true;
    Simulator<Msg> ink(padded(button(std::move(inverted))));
    const ui::Rect i = ink.find(by_id("a11y:Later"))->bounds;
    const auto drawn = quads(ink);
    ASSERT_FALSE(drawn.empty());
    // Index 0 is the first quad painted; the shadow has to be there to lie under the button.
    EXPECT_EQ(drawn[0].bounds, i.translated({3, 3})) << "an inverted Outline button has a shadow";
    EXPECT_EQ(drawn[0].color, rgb(0xFFFFFF));
}

// Three separate checks: the shadow adds exactly one quad, the text colour depends on the card's
// kind and accent, and dividers go between rows only.
TEST(Cards, AccentCardShadowAndTextByKindAndSectionDividers) {
    const auto card = [](ControlKind kind, Accent accent) {
        return accent_card<Msg>(
            {.content = label_text(
                 {.text = "Inside", .color_style = 0, .color_value = 0, .size_class = 9}),
             .kind = kind,
             .accent = accent});
    };
    Simulator<Msg> plain(padded(card(ControlKind::Plain, Accent::Blue)));
    Simulator<Msg> soft(padded(card(ControlKind::Soft, Accent::Blue)));
    EXPECT_EQ(quads(soft).size(), quads(plain).size() + 1) << "every kind but Plain: shadow box";

    Simulator<Msg> lime(padded(card(ControlKind::Solid, Accent::Lime)));
    // Both cards are put into the dark theme, where the two rules differ: the Solid lime card
    // keeps the fixed ink colour, the Outline card takes the dark palette's text colour.
    lime.set_theme(ui::Theme::of(true));
    EXPECT_EQ(lime.drawn_text("Inside")->color, kInk) << "a bright fill keeps dark text";
    Simulator<Msg> blue(padded(card(ControlKind::Outline, Accent::Blue)));
    blue.set_theme(ui::Theme::of(true));
    EXPECT_EQ(blue.drawn_text("Inside")->color, Palette::for_theme(true).text);

    std::vector<ui::ElementOf<Msg>> rows;
    for (const char* name : {"One", "Two", "Three"}) {
        rows.emplace_back(ui::Text(name));
    }
    Simulator<Msg> section(padded(section_card<Msg>(std::move(rows), std::nullopt)));
    int dividers = 0;
    for (const auto& q : quads(section)) {
        // Dividers are recognised by their height alone, so three rows must give two quads of 2.5
        // px.
        dividers += q.bounds.height == 2.5f ? 1 : 0;
    }
    EXPECT_EQ(dividers, 2);
    EXPECT_EQ(section.drawn_texts(), (std::vector<std::string>{"One", "Two", "Three"}));
    // An empty list must stay empty; there is no row for a divider to follow.
    EXPECT_EQ(with_dividers<Msg>({}).size(), 0u);
}

// Visibility and input are separate: at alpha 0 a press still publishes the message. Alphas out of
// range, and those that are no number, end at the full scrim colour.
TEST(Backdrop, AnInvisibleScrimStillCatchesPressesAndAlphaIsClamped) {
    Simulator<Msg> invisible(backdrop<Msg>(Msg{"close"}, 0.0f));
    invisible.click_at({400, 300});
    EXPECT_EQ(invisible.published(), std::vector<Msg>{"close"});
    // NaN needs a case of its own because all ordering comparisons with it are false, so a plain
    // clamp would let it through.
    for (const float alpha : {2.0f, NAN}) {
        Simulator<Msg> full(backdrop<Msg>(std::nullopt, alpha));
        const auto drawn = quads(full);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].color, rgba(0x1A1423, 140));
    }
}

// Ignores the theme flag, so the tag's colours are the same in light and dark.
TagPaint pink(bool) {
    return {rgb(0xFF4FA0), kInk};
}

// Checks that a tag takes the room of its rotated box plus its shadow, and that its drawing is
// recorded once and reused until the theme changes.
TEST(Tag, SizedByItsTurnedBoxAndPaintedOncePerContentAndTheme) {
    const Tag upright{.label = "Robot",
                      .a11y_label = "Type",
                      .paint = pink,
                      .padding = {8, 2},
                      .radius = 8,
                      .outline = 2};
    Simulator<Msg> sim(tag(upright));
    const ui::Rect box = sim.find(by_id("a11y:Type"))->bounds;
    const TagSize natural = tag_size(upright, sim.renderer());
    EXPECT_EQ(box.size(), (ui::Size{natural.width, natural.height}));

    Tag turned = upright;
    turned.degrees = 90;
    turned.shadow = HardShadow{2, 3};
    Simulator<Msg> side(tag(turned));
    const ui::Rect t = side.find(by_id("a11y:Type"))->bounds;
    // A quarter turn swaps the sides, and the shadow's offset is added afterwards on its own axis:
    // 2 to the new width, 3 to the new height.
    EXPECT_NEAR(t.width, natural.height + 2, 0.01);
    EXPECT_NEAR(t.height, natural.width + 3, 0.01);

    sim.drawn();
    sim.drawn();
    // Two draws, one recording. The count is read from the widget tree, so it belongs to this
    // simulator alone.
    EXPECT_EQ(TagCanvas::recordings(sim.interface().tree()), 1u);
    sim.set_theme(ui::Theme::of(true));
    sim.drawn();
    // The paint is identical in both themes, so the second recording is due to the theme itself
    // and not to a changed colour.
    EXPECT_EQ(TagCanvas::recordings(sim.interface().tree()), 2u);
}

// The cases fit a rule by parity: 195 is odd and tilts by +6 degrees, 98 and the empty label's 0
// are even and tilt by -6.
TEST(IconTileRow, TheTiltFollowsTheLabelsByteSum) {
    EXPECT_EQ(icon_tile_tilt("ab"), 6.0f);  // 97 + 98 = 195
    EXPECT_EQ(icon_tile_tilt("b"), -6.0f);
    EXPECT_EQ(icon_tile_tilt(""), -6.0f);
    EXPECT_EQ(icon_tile_side(0), 38.0f);
    Simulator<Msg> sim(icon_tile_row<Msg>("ab", std::nullopt, Accent::Yellow, Icon::Mic));
    const ui::Rect tile = sim.find(by_id("a11y:Icon ab"))->bounds;
    EXPECT_NEAR(tile.width, 41.56, 0.01);
    // Turning a square widens its surrounding box equally both ways, so the tile's box stays
    // square.
    EXPECT_EQ(tile.width, tile.height);
    Simulator<Msg> bare(icon_tile_row<Msg>("ab", std::nullopt, Accent::Yellow, std::nullopt));
    EXPECT_FALSE(bare.exists(by_id("a11y:Icon ab")));
}

// A neutral callout takes its colours from the current theme. A tinted one uses the light theme's
// colours even in the dark, which is why the second comparison passes false although the simulator
// is dark. The icon follows the accent: Info for Neutral, CheckCircle for Lime.
TEST(Callout, NeutralFollowsTheThemeAndTintedKeepsDarkText) {
    const Callout neutral{.text = "Nothing here yet", .accent = Accent::Neutral};
    for (const bool dark : {false, true}) {
        Simulator<Msg> sim(callout_view<Msg>(neutral, std::nullopt));
        sim.set_theme(ui::Theme::of(dark));
        const auto icon = sim.drawn_text(icon_utf8(Icon::Info));
        ASSERT_TRUE(icon.has_value()) << "the i in a circle";
        EXPECT_EQ(icon->color, control_colors(dark, Accent::Neutral, ControlKind::Plain).text);
    }
    const Callout lime{.text = "Connected", .title = "OBS", .accent = Accent::Lime};
    Simulator<Msg> sim(callout_view<Msg>(lime, std::nullopt));
    sim.set_theme(ui::Theme::of(true));
    EXPECT_EQ(sim.drawn_text("Connected")->color,
              control_colors(false, Accent::Lime, ControlKind::Soft).text);
    EXPECT_TRUE(sim.drawn_text(icon_utf8(Icon::CheckCircle)).has_value());
}

// The picture's box already includes the overhang: 160 / 3 is 53.33, and 6 more makes 59.33. The
// badge's right and bottom edges meet that box, which puts them 6 px beyond the mascot.
TEST(Callout, TheBadgeSitsOnTheMascotsCornerSixPixelsBeyondIt) {
    const Callout c{.text = "Start OBS first",
                    .title = "OBS",
                    .mascot = 10,
                    .badge_icon = Icon::AlertCircle,
                    .accent = Accent::Yellow};
    Simulator<Msg> sim(callout_view<Msg>(c, std::nullopt));
    const ui::Rect picture = sim.find(by_id("a11y:OBS mascot"))->bounds;

    EXPECT_NEAR(picture.width, 160.0f / 3 + 6, 0.01);
    const auto badge = sim.drawn_text(icon_utf8(Icon::AlertCircle));
    ASSERT_TRUE(badge.has_value());
    bool found = false;
    for (const auto& q : quads(sim)) {
        // The badge has no id to look up, so it is picked out by its 20 by 20 px size; the flag
        // keeps the test from passing when no quad matches.
        if (q.bounds.width == 20 && q.bounds.height == 20) {
            found = true;
            EXPECT_NEAR(q.bounds.right(), picture.right(), 0.01);
            EXPECT_NEAR(q.bounds.bottom(), picture.bottom(), 0.01);
        }
    }
    EXPECT_TRUE(found);
}

TEST(Callout, ALongTextWrapsBesideItsActionInsteadOfSqueezingIt) {
    const Callout c{.text =
                        "Capture the program in your streaming software so that your viewers "
                        "hear every effect you play.",
                    .title = "Go live",
                    .mascot = 7,
                    .accent = Accent::Lavender};
    // Lays the callout out at one window width, checks that text and button neither overlap nor
    // leave the window, and returns the button's width. It returns a value, so it can use EXPECT
    // but not ASSERT, which needs a void function.
    const auto action_width = [&](float window_width) {
        auto later = ButtonSpec<Msg>::make("Not Now", "Not Now");
        later.message = Msg{"later"};
        later.size = 0;
        Simulator<Msg> sim(callout_view<Msg>(c, button(std::move(later))),
                           {.window = {window_width, 400}});
        const ui::Rect action = sim.find(by_id("a11y:Not Now"))->bounds;
        const ui::Rect text = sim.drawn_text(c.text)->bounds;
        EXPECT_LT(text.right(), action.x) << "at " << window_width;
        EXPECT_LE(action.right(), window_width) << "at " << window_width;
        return action.width;
    };
    // At 420 px the text has to give way and at 1400 px there is room to spare, so equal widths
    // show that the button was never squeezed.
    EXPECT_EQ(action_width(420), action_width(1400)) << "the button keeps its natural width";
}

struct Choice {
    std::string label;
    // With the default of 255 the face draws no icon, as the first check below shows.
    std::uint8_t icon = 255;
};
// Returns a view into the choice's own string, so the choice must outlive its use. That is why the
// parameter is a reference; a view into a copy would dangle.
std::string_view picker_label(const Choice& c) {
    return c.label;
}
std::uint8_t picker_icon(const Choice& c) {
    return c.icon;
}

TEST(PickerFace, IconsLabelsPlaceholdersAndTheFrame) {
    // The face in a 200-px slot, as the screens place their pick lists.
    const auto show = [](const PickerFace<Choice>& face, Icon chevron = Icon::ChevronDown) {
        // The container supplies the fixed width and the id "face", through which the checks find
        // the slot.
        return Simulator<Msg>(padded(
            ui::Container(picker_face(face, chevron)).id("face").width(ui::Length::fixed(200))));
    };
    const Choice plain{"Classic"};
    const Choice with_icon{"Mic", static_cast<std::uint8_t>(Icon::Mic)};
    const std::string down = icon_utf8(Icon::ChevronDown);
    const std::string up = icon_utf8(Icon::ChevronUp);

    auto a = show({.selected = &plain});
    EXPECT_EQ(a.drawn_texts(), (std::vector<std::string>{"Classic", down}));
    // Adding 4 undoes the recording's widening of the text, and 12 is the face's left padding.
    EXPECT_NEAR(a.drawn_text("Classic")->bounds.x + 4, a.find(by_id("face"))->bounds.x + 12, 0.5)
        << "the label starts at the left padding";
    // The choice's own icon wins over the default icon. In the next case nothing is selected, so
    // the default icon and the placeholder step in.
    auto b = show({.selected = &with_icon, .default_icon = 0});
    EXPECT_EQ(b.drawn_texts(), (std::vector<std::string>{icon_utf8(Icon::Mic), "Mic", down}));
    auto c = show({.default_icon = 0, .placeholder = "Choose"});
    EXPECT_EQ(c.drawn_texts(), (std::vector<std::string>{icon_utf8(Icon::Bolt), "Choose", down}));
    auto d = show({.selected = &plain}, Icon::ChevronUp);
    EXPECT_EQ(d.drawn_texts(), (std::vector<std::string>{"Classic", up}));

    // The face fills its slot: the label takes the room, the chevron ends at the padding.
    const ui::Rect slot = a.find(by_id("face"))->bounds;
    EXPECT_EQ(slot.width, 200.0f);
    // Index 0 is the shadow, painted first, and index 1 the box itself.
    EXPECT_EQ(quads(a)[1].bounds, slot) << "the tinted box behind its shadow";
    EXPECT_NEAR(a.drawn_text(down)->bounds.right() - 4, slot.right() - 12, 0.5);
    auto e = show({});
    EXPECT_NEAR(e.drawn_text(down)->bounds.right() - 4, slot.right() - 12, 0.5)
        << "an empty label keeps the chevron at the end";

    // An active face stands on the ink shadow whether it is framed (44 px high) or not; an
    // inactive one has none.
    for (const bool framed : {false, true}) {
        // The two faces differ only in being active. Equal bounds show that the shadow takes no
        // room in the layout, so a face does not jump when it becomes active.
        auto off = show({.selected = &plain, .active = false, .framed = framed});
        auto on = show({.selected = &plain, .active = true, .framed = framed});
        const ui::Rect face = on.find(by_id("face"))->bounds;
        EXPECT_EQ(off.find(by_id("face"))->bounds, face) << framed;
        EXPECT_EQ(quads(on).size(), quads(off).size() + 1) << framed;
        EXPECT_EQ(quads(on)[0].bounds, face.translated({3, 3})) << framed;
        EXPECT_EQ(quads(on)[0].color, Palette::for_theme(false).ink) << framed;
        if (framed) {
            EXPECT_EQ(face.height, 44.0f);
        } else {
            EXPECT_LT(face.height, 44.0f) << "the unframed face keeps its content's height";
        }
    }
}

}  // namespace
}  // namespace qm::ds
