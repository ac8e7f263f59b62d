/*
 * Checks when the fade over the bottom of a scroll area shows, where it lies and how its opacity
 * rises. Each test wraps a scroll area or a plain container in a BottomFade, runs it in a
 * simulator and picks the fade's strips out of the drawn quads by colour.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/bottom_fade.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;

ds::Rgba8 cream(ds::UiTheme) {
    return ds::rgba(0xFFF6E5, 210);
}

// A scroll area `area` high over content `content` high, at (0, 0), 300 wide.
ui::ElementOf<Msg> view(float area, float content, bool scrolling = true) {
    ui::ElementOf<ui::NoMessage> body =
        ui::Space(ui::Length::fixed(300), ui::Length::fixed(content));
    // Both branches are converted to one element type, since the conditional operator cannot join
    // two unrelated widget types.
    ui::ElementOf<Msg> inner =
        scrolling
            ? ui::ElementOf<Msg>(
                  ui::Scrollable<Msg>(std::move(body)).id("body").height(ui::Length::fixed(area)))
            : ui::ElementOf<Msg>(ui::Container<Msg>(std::move(body)));
    return BottomFade<Msg>("a11y:More below", std::move(inner), cream, 28);
}

// The fade's strips as drawn: their tops and alphas.
std::vector<ui::DrawnPrimitive> strips(ui::testing::ViewSimulator& sim) {
    std::vector<ui::DrawnPrimitive> out;
    for (const auto& p : sim.drawn()) {
        // Only red and green are compared, because the alpha differs from strip to strip.
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.color.r == 0xFF && p.color.g == 0xF6) {
            out.push_back(p);
        }
    }
    return out;
}

TEST(BottomFade, FourteenStripsOfRisingOpacityWhileThereIsMoreBelow) {
    Simulator<Msg> sim(view(200, 1000));
    const auto drawn = strips(sim);
    ASSERT_EQ(drawn.size(), 14u);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Strip i has (i + 1) / 14 of the full alpha of 210: the first has 15, the seventh 105.
        EXPECT_EQ(drawn[i].color.a, std::lround(210.0 * (i + 1) / 14)) << i;
    }
    EXPECT_EQ(drawn.back().color.a, 210);
    const auto fade = sim.find(by_id("a11y:More below"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->bounds, (ui::Rect{0, 172, 300, 28}));

    // To the very end: gone at once; back up: shown again.
    ui::ScrollTo end("body", {0, 800});
    // The farthest offset is 800, the content's 1000 less the area's 200.
    sim.run(end);
    sim.send({ui::Event{ui::mouse::Event{ui::mouse::CursorMoved{{10, 10}}}}});
    EXPECT_TRUE(strips(sim).empty());
    EXPECT_FALSE(sim.exists(by_id("a11y:More below")));
    EXPECT_TRUE(sim.frame_pending());
    // One pixel short of the end is enough to bring back all the strips.
    ui::ScrollTo back("body", {0, 799});
    sim.run(back);
    sim.send({ui::Event{ui::mouse::Event{ui::mouse::CursorMoved{{10, 12}}}}});
    EXPECT_EQ(strips(sim).size(), 14u);
}

TEST(BottomFade, ShortAreasFadeWhollyAndNothingFadesWithoutAScrollArea) {
    Simulator<Msg> short_area(view(20, 1000));
    // An area of 20 px is lower than the fade's 28, so the fade is cut to the area's height.
    EXPECT_EQ(short_area.find(by_id("a11y:More below"))->bounds, (ui::Rect{0, 0, 300, 20}));

    Simulator<Msg> fits(view(200, 150));
    EXPECT_TRUE(strips(fits).empty());

    Simulator<Msg> plain(view(200, 1000, /*scrolling=*/false));
    EXPECT_TRUE(strips(plain).empty());
    EXPECT_FALSE(plain.exists(by_id("a11y:More below")));
}

}  // namespace
}  // namespace qm::components
