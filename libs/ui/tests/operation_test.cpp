/*
 * Builds small views in a ViewSimulator, runs operations over their widget trees and checks where
 * the focus or the scroll offset ends up. The focus tests share form(), three focusable probes at
 * different depths, and move through it by id or in tree order. The scrolling tests put rows in a
 * 100 px viewport below a 10 px gap, so that mixing up layout and content coordinates shows as an
 * error of 10. Each scroll case gets a new simulator, so no offset carries over from the case
 * before.
 */
#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "probe.hpp"

namespace qm::ui {
namespace {

using testing::Probe;
using testing::probe;
using testing::ViewSimulator;

Probe focusable(std::string id) {
    Probe p = probe(id);
    // Moved only now, after probe(id) has read it; with the order reversed the probe would be
    // built from a moved-from string.
    p.focus_id = std::move(id);
    return p;
}

Element form() {
    // Nested containers: tree order is a, b, c.
    return Column{}
        .push(Container(Element(focusable("a11y:A"))).id("box"))
        .push(Row{}.push(Space::with_width(Length::fixed(5))).push(focusable("a11y:B")))
        .push(focusable("a11y:C"));
}

TEST(Operations, FocusByIdQueryAndUnfocus) {
    ViewSimulator sim(form());
    EXPECT_EQ(sim.focused(), std::nullopt);

    EXPECT_TRUE(sim.focus("a11y:B"));
    EXPECT_EQ(sim.focused(), "a11y:B");

    // Focusing another widget moves focus there; an unknown id leaves nothing focused.
    EXPECT_TRUE(sim.focus("a11y:C"));
    EXPECT_EQ(sim.focused(), "a11y:C");
    // The failed search still takes the focus away from C, so a false result does not mean that
    // nothing changed.
    EXPECT_FALSE(sim.focus("a11y:Nope"));
    EXPECT_EQ(sim.focused(), std::nullopt);

    EXPECT_TRUE(sim.focus("a11y:A"));
    Unfocus unfocus;
    sim.run(unfocus);
    EXPECT_EQ(sim.focused(), std::nullopt);
}

TEST(Operations, TabOrderFollowsTheTreeAndWraps) {
    ViewSimulator sim(form());
    // focus_next and focus_previous take a way to run operations rather than a simulator; this
    // lambda lends them the tree.
    auto run = [&](Operation& op) { sim.run(op); };
    std::vector<std::string> forward;
    // Four steps over three widgets are enough to show the wrap. With nothing focused, going
    // forward starts at the first widget and going backward at the last.
    for (int i = 0; i < 4; ++i) {
        focus_next(run);
        forward.push_back(sim.focused().value_or("none"));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"a11y:A", "a11y:B", "a11y:C", "a11y:A"}));

    Unfocus unfocus;
    sim.run(unfocus);
    std::vector<std::string> backward;
    for (int i = 0; i < 4; ++i) {
        focus_previous(run);
        backward.push_back(sim.focused().value_or("none"));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"a11y:C", "a11y:B", "a11y:A", "a11y:C"}));

    // Focus is widget state: it survives a rebuild.
    sim.show(form());
    EXPECT_EQ(sim.focused(), "a11y:C");
}

TEST(Operations, ContainersReportTheirIdsAndBounds) {
    struct Recorder final : Operation {
        std::vector<std::pair<std::string, Rect>> seen;
        void container(const WidgetId* id, Rect bounds) override {
            // The id is null for a container that has none, so it must be checked before it is
            // read.
            if (id) {
                seen.emplace_back(*id, bounds);
            }
        }
    } recorder;
    ViewSimulator sim(form());
    sim.run(recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, "box");
    EXPECT_EQ(recorder.seen[0].second, (Rect{0, 0, 20, 20}));
}

// The content is rows * row_height high: 20 rows of 20 give 400, and with the 100 px viewport the
// offset runs from 0 to 300.
Element list(float row_height, int rows) {
    Column content;
    for (int i = 0; i < rows; ++i) {
        content.push(Space(Length::fill(), Length::fixed(row_height)));
    }
    return Column{}
        .push(Space::with_height(Length::fixed(10)))
        .push(Scrollable(std::move(content))
                  .id("list")
                  .width(Length::fill())
                  .height(Length::fixed(100)));
}

TEST(Operations, ScrollIntoViewMovesJustFarEnough) {
    // The viewport starts at y 10 and is 100 high; the content is 20 rows of 20 (400 high).
    // Ranges are in layout coordinates, where the unscrolled content starts at y 10.
    struct Case {
        const char* name;
        float start_offset;
        std::optional<ScrollIntoView::Range> target;
        float expected;
    };
    // At offset 0 the viewport spans 10 to 110. A range below is aligned by its bottom: 200 + 20 -
    // 110 = 110, and 150 + 150 - 110 = 190. One above is aligned by its top: 50 - 10 = 40. The
    // range at 500 would need 410 and stops at 400 - 100 = 300.
    const std::vector<Case> cases = {
        {"already visible", 0, ScrollIntoView::Range{30, 20}, 0},
        {"below: aligned by its bottom", 0, ScrollIntoView::Range{200, 20}, 110},
        {"above: aligned by its top", 200, ScrollIntoView::Range{50, 20}, 40},
        {"taller than the viewport, below: bottom edge", 0, ScrollIntoView::Range{150, 150}, 190},
        {"past the end is clamped", 0, ScrollIntoView::Range{500, 20}, 300},
        {"no target keeps the offset", 70, std::nullopt, 70},
    };
    for (const auto& c : cases) {
        ViewSimulator sim(list(20, 20));
        ScrollTo start("list", {0, c.start_offset});
        sim.run(start);
        ScrollIntoView op(c.target);
        sim.run(op);
        // Holds for the case without a target too: the operation finishes and reports the offset
        // it found.
        EXPECT_TRUE(op.done()) << c.name;
        EXPECT_FLOAT_EQ(op.offset(), c.expected) << c.name;
        EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, c.expected})) << c.name;
    }

    // Content shorter than its viewport never scrolls.
    ViewSimulator sim(list(20, 3));
    // Three rows make 60 px, less than the 100 px viewport, so the largest offset is 0.
    ScrollIntoView op(ScrollIntoView::Range{50, 20});
    sim.run(op);
    EXPECT_FLOAT_EQ(op.offset(), 0);
}

TEST(Operations, ScrollToWidgetShowsTheWidgetWithThatId) {
    // Rows of 20 with ids row0..row19 in the 100 high viewport at y 10.
    auto rows = [] {
        Column content;
        for (int i = 0; i < 20; ++i) {
            content.push(Container(Space(Length::fill(), Length::fixed(20)))
                             .id("row" + std::to_string(i))
                             .width(Length::fill()));
        }
        return Element(Column{}
                           .push(Space::with_height(Length::fixed(10)))
                           .push(Scrollable(std::move(content))
                                     .id("list")
                                     .width(Length::fill())
                                     .height(Length::fixed(100))));
    };
    struct Case {
        const char* target;
        float start;
        float expected;
        bool found;
    };
    // row10 spans 210 to 230 in the layout, so 230 - 110 = 120. row2 ends at 70 and is already in
    // view. row1 starts at 30, above a view scrolled by 200, so 30 - 10 = 20. row99 does not
    // exist, and the offset stays at 40.
    for (const Case c : {Case{"row10", 0, 120, true}, Case{"row2", 0, 0, true},
                         Case{"row1", 200, 20, true}, Case{"row99", 40, 40, false}}) {
        ViewSimulator sim(rows());
        ScrollTo start("list", {0, c.start});
        sim.run(start);
        ScrollToWidget op(c.target);
        sim.run(op);
        EXPECT_EQ(op.found(), c.found) << c.target;
        EXPECT_EQ(sim.scroll_offset("list"), (Vector{0, c.expected})) << c.target;
        if (c.found) {
            // Where the simulator finds it is inside the viewport now.
            const Rect shown = sim.find(testing::by_id(c.target))->bounds;
            // These bounds take the scrolling into account: at offset 120, row10 lies at 210 - 120
            // = 90 to 110, flush with the viewport's bottom.
            EXPECT_GE(shown.y, 10) << c.target;
            EXPECT_LE(shown.bottom(), 110) << c.target;
        }
    }
}

}  // namespace
}  // namespace qm::ui
