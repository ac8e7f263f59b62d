#include <gtest/gtest.h>

#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "probe.hpp"

namespace qm::ui {
namespace {

using testing::Harness;
using testing::Probe;
using testing::probe;

Probe focusable(std::string id) {
    Probe p = probe(id);
    p.focus_id = std::move(id);
    return p;
}

std::optional<WidgetId> focused(Harness& h, UserInterface& ui) {
    QueryFocused query;
    ui.operate(h.renderer, query);
    return query.focused();
}

Element form() {
    // Nested containers: tree order is a, b, c.
    return Column{}
        .push(Container(Element(focusable("a11y:A"))).id("box"))
        .push(Row{}.push(Space::with_width(Length::fixed(5))).push(focusable("a11y:B")))
        .push(focusable("a11y:C"));
}

TEST(Operations, FocusByIdQueryAndUnfocus) {
    Harness h;
    auto ui = h.build(form());
    EXPECT_EQ(focused(h, ui), std::nullopt);

    FocusById focus("a11y:B");
    ui.operate(h.renderer, focus);
    EXPECT_TRUE(focus.found());
    EXPECT_EQ(focused(h, ui), "a11y:B");

    // Focusing another widget moves focus there; an unknown id leaves nothing focused.
    FocusById other("a11y:C");
    ui.operate(h.renderer, other);
    EXPECT_EQ(focused(h, ui), "a11y:C");
    FocusById unknown("a11y:Nope");
    ui.operate(h.renderer, unknown);
    EXPECT_FALSE(unknown.found());
    EXPECT_EQ(focused(h, ui), std::nullopt);

    FocusById again("a11y:A");
    ui.operate(h.renderer, again);
    Unfocus unfocus;
    ui.operate(h.renderer, unfocus);
    EXPECT_EQ(focused(h, ui), std::nullopt);
}

TEST(Operations, TabOrderFollowsTheTreeAndWraps) {
    Harness h;
    auto ui = h.build(form());
    auto run = [&](Operation& op) { ui.operate(h.renderer, op); };
    std::vector<std::string> forward;
    for (int i = 0; i < 4; ++i) {
        focus_next(run);
        forward.push_back(focused(h, ui).value_or("none"));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"a11y:A", "a11y:B", "a11y:C", "a11y:A"}));

    Unfocus unfocus;
    ui.operate(h.renderer, unfocus);
    std::vector<std::string> backward;
    for (int i = 0; i < 4; ++i) {
        focus_previous(run);
        backward.push_back(focused(h, ui).value_or("none"));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"a11y:C", "a11y:B", "a11y:A", "a11y:C"}));

    // Focus is widget state: it survives a rebuild.
    h.keep(std::move(ui));
    auto rebuilt = h.build(form());
    EXPECT_EQ(focused(h, rebuilt), "a11y:C");
}

TEST(Operations, ContainersReportTheirIdsAndBounds) {
    struct Recorder final : Operation {
        std::vector<std::pair<std::string, Rect>> seen;
        void container(const WidgetId* id, Rect bounds) override {
            if (id) {
                seen.emplace_back(*id, bounds);
            }
        }
    } recorder;
    Harness h;
    auto ui = h.build(form());
    ui.operate(h.renderer, recorder);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, "box");
    EXPECT_EQ(recorder.seen[0].second, (Rect{0, 0, 20, 20}));
}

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
    const std::vector<Case> cases = {
        {"already visible", 0, ScrollIntoView::Range{30, 20}, 0},
        {"below: aligned by its bottom", 0, ScrollIntoView::Range{200, 20}, 110},
        {"above: aligned by its top", 200, ScrollIntoView::Range{50, 20}, 40},
        {"taller than the viewport, below: bottom edge", 0, ScrollIntoView::Range{150, 150}, 190},
        {"past the end is clamped", 0, ScrollIntoView::Range{500, 20}, 300},
        {"no target keeps the offset", 70, std::nullopt, 70},
    };
    for (const auto& c : cases) {
        Harness h;
        auto ui = h.build(list(20, 20));
        ScrollTo start("list", {0, c.start_offset});
        ui.operate(h.renderer, start);
        ScrollIntoView op(c.target);
        ui.operate(h.renderer, op);
        EXPECT_TRUE(op.done()) << c.name;
        EXPECT_FLOAT_EQ(op.offset(), c.expected) << c.name;
        EXPECT_FLOAT_EQ(
            ScrollableBase::clamped_offset(ui.tree().children[1], Layout(ui.layout()).child(1)).y,
            c.expected)
            << c.name;
    }

    // Content shorter than its viewport never scrolls.
    Harness h;
    auto ui = h.build(list(20, 3));
    ScrollIntoView op(ScrollIntoView::Range{50, 20});
    ui.operate(h.renderer, op);
    EXPECT_FLOAT_EQ(op.offset(), 0);
}

}  // namespace
}  // namespace qm::ui
