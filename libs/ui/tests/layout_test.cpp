/*
 * Lays out small trees of empty boxes and compares the resulting rectangles with sums that can be
 * worked out by hand. Each test hands a view and a window size to a UserInterface, which has its
 * layout ready once constructed, and then reads the node tree. The scrolling checks also run an
 * operation on the interface and read the offset back from its widget tree. Two tests go on to a
 * second state, one by passing the old tree to a new interface and one by sending a resize event.
 */
#include <functional>

#include <gtest/gtest.h>

#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {
namespace {

// Bounds are relative to the parent node, not to the window. at() throws when the layout has fewer
// children than the test expects, instead of reading past the end.
Rect child_bounds(const Node& node, std::size_t i) {
    return node.children.at(i).bounds;
}

Element box(Length w, Length h) {
    return Space(w, h);
}

// Each row is 400 px wide. Fixed widths and spacing come off first and the rest is split by
// portion: with 40 fixed and two gaps of 10, 340 is left, so each fill gets 170 and the last one
// starts at 40 + 10 + 170 + 10 = 230.
TEST(Layout, RowSharesWhatFixedAndShrinkLeaveByPortion) {
    struct Case {
        const char* name;
        std::vector<Length> widths;
        float spacing;
        std::vector<float> expected_x;
        std::vector<float> expected_width;
    };
    const std::vector<Case> cases = {
        {"one fill takes all", {Length::fill()}, 0, {0}, {400}},
        {"fixed first, fill the rest",
         {Length::fixed(100), Length::fill()},
         0,
         {0, 100},
         {100, 300}},
        {"portions 1:3",
         {Length::fill_portion(1), Length::fill_portion(3)},
         0,
         {0, 100},
         {100, 300}},
        {"spacing comes off before sharing",
         {Length::fixed(40), Length::fill(), Length::fill()},
         10,
         {0, 50, 230},
         {40, 170, 170}},
        {"fixed wider than the row is cut to what is left",
         {Length::fixed(300), Length::fixed(300)},
         0,
         {0, 300},
         {300, 100}},
        {"fill portion zero takes nothing",
         {Length::fill_portion(0), Length::fill()},
         0,
         {0, 0},
         {0, 400}},
    };
    QtRenderer renderer;
    for (const auto& c : cases) {
        Row row;
        for (Length w : c.widths) {
            row.push(box(w, Length::fixed(10)));
        }
        Element root = std::move(row).spacing(c.spacing).width(Length::fill());
        UserInterface ui(std::move(root), {400, 300}, Tree::empty(), renderer);
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_FLOAT_EQ(child_bounds(ui.layout(), i).x, c.expected_x[i]) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(child_bounds(ui.layout(), i).width, c.expected_width[i])
                << c.name << " #" << i;
        }
    }
}

TEST(Layout, RowsAndColumnsFillWhenAChildFillsUnlessToldToShrink) {
    QtRenderer renderer;
    // Neither the column nor the row is given a width: the filling box makes the row fill, and the
    // row in turn the column. The height stays at the box's 10, as nothing fills that axis.
    UserInterface filling(Column{}.push(Row{}.push(box(Length::fill(), Length::fixed(10)))),
                          {400, 300}, Tree::empty(), renderer);
    EXPECT_EQ(filling.layout().bounds, (Rect{0, 0, 400, 10}));
    EXPECT_EQ(filling.layout().children[0].bounds, (Rect{0, 0, 400, 10}));

    Element root = Row{}
                       .spacing(5)
                       .push(box(Length::fixed(30), Length::fixed(20)))
                       .push(box(Length::fill(), Length::fixed(10)))
                       .push(box(Length::fixed(50), Length::fixed(40)))
                       .width(Length::shrink());
    // A shrinking row leaves its filling children nothing.
    UserInterface ui(std::move(root), {400, 300}, Tree::empty(), renderer);
    // 30 + 5 + 0 + 5 + 50 = 90: the filling child gets no width but still has a gap on both sides,
    // so the last box starts at 40. The height is that of the tallest child.
    EXPECT_EQ(ui.layout().bounds, (Rect{0, 0, 90, 40}));
    EXPECT_FLOAT_EQ(child_bounds(ui.layout(), 1).width, 0);
    EXPECT_FLOAT_EQ(child_bounds(ui.layout(), 2).x, 40);
}

TEST(Layout, CrossAlignmentAndCrossFill) {
    QtRenderer renderer;
    Element root = Row{}
                       .align(Alignment::Center)
                       .height(Length::fixed(100))
                       .push(box(Length::fixed(10), Length::fixed(20)))
                       .push(box(Length::fixed(10), Length::fill()));
    UserInterface ui(std::move(root), {400, 300}, Tree::empty(), renderer);
    // (100 - 20) / 2 = 40 centres the fixed box; the filling one takes all 100, which leaves
    // alignment nothing to move.
    EXPECT_EQ(child_bounds(ui.layout(), 0), (Rect{0, 40, 10, 20}));
    EXPECT_EQ(child_bounds(ui.layout(), 1), (Rect{10, 0, 10, 100}));

    // In a column of shrinking width, a fill-width child takes the widest sibling's width.
    Element column = Column{}
                         .push(box(Length::fixed(120), Length::fixed(10)))
                         .push(box(Length::fill(), Length::fixed(10)))
                         .width(Length::shrink());
    UserInterface ui2(std::move(column), {400, 300}, Tree::empty(), renderer);
    // The fixed box sets the width, and the filling one takes that 120 instead of the 400 on
    // offer. Heights add up: 10 + 10 = 20.
    EXPECT_EQ(ui2.layout().bounds, (Rect{0, 0, 120, 20}));
    EXPECT_EQ(child_bounds(ui2.layout(), 1), (Rect{0, 10, 120, 10}));
}

TEST(Layout, NestedRowsAndColumnsWithContainerPaddingAndAlignment) {
    QtRenderer renderer;
    Element inner = Row{}
                        .spacing(4)
                        .width(Length::fill())
                        .push(box(Length::fill_portion(2), Length::fixed(10)))
                        .push(box(Length::fill(), Length::fixed(10)));
    Element root =
        Column{}
            .width(Length::fill())
            .height(Length::fill())
            .push(Container(std::move(inner)).padding(Padding::all(10)).width(Length::fill()))
            .push(Container(box(Length::fixed(20), Length::fixed(20)))
                      .center_x(Length::fill())
                      .center_y(Length::fill()));
    UserInterface ui(std::move(root), {324, 230}, Tree::empty(), renderer);
    const Node& padded = ui.layout().children[0];
    EXPECT_EQ(padded.bounds, (Rect{0, 0, 324, 30}));
    const Node& row = padded.children[0];
    // Padding on both sides leaves 324 - 20 = 304. Less the gap of 4 that is 300, shared 2:1 as
    // 200 and 100, so the second box starts at 204.
    EXPECT_EQ(row.bounds, (Rect{10, 10, 304, 10}));
    EXPECT_EQ(row.children[0].bounds, (Rect{0, 0, 200, 10}));
    EXPECT_EQ(row.children[1].bounds, (Rect{204, 0, 100, 10}));
    const Node& centring = ui.layout().children[1];
    // The second container takes the height the first one leaves, 230 - 30 = 200. Its box sits at
    // (324 - 20) / 2 = 152 and (200 - 20) / 2 = 90, counted from the container.
    EXPECT_EQ(centring.bounds, (Rect{0, 30, 324, 200}));
    EXPECT_EQ(centring.children[0].bounds, (Rect{152, 90, 20, 20}));
}

TEST(Layout, StackTakesItsLargestLayerAndFillingLayersTakeItsSize) {
    QtRenderer renderer;
    Element root = Stack{}
                       .push(box(Length::fixed(60), Length::fixed(20)))
                       .push(box(Length::fixed(30), Length::fixed(40)))
                       .push(box(Length::fill(), Length::fill()))
                       .width(Length::shrink())
                       .height(Length::shrink());
    UserInterface ui(std::move(root), {400, 300}, Tree::empty(), renderer);
    // Each axis is measured on its own: 60 comes from the first layer and 40 from the second, so
    // the stack matches neither. The filling layer adds nothing to the size and is then given all
    // of it.
    EXPECT_EQ(ui.layout().bounds, (Rect{0, 0, 60, 40}));
    EXPECT_EQ(child_bounds(ui.layout(), 2), (Rect{0, 0, 60, 40}));

    // Left to itself, a stack with a filling layer fills (a backdrop over a page).
    UserInterface filling(Stack{}
                              .push(box(Length::fixed(60), Length::fixed(20)))
                              .push(box(Length::fill(), Length::fill())),
                          {400, 300}, Tree::empty(), renderer);
    EXPECT_EQ(filling.layout().bounds, (Rect{0, 0, 400, 300}));
    EXPECT_EQ(child_bounds(filling.layout(), 1), (Rect{0, 0, 400, 300}));
}

// Layers that fill one axis still size the stack along the other: a full-width column in a
// stack keeps its height. Where every layer fills an axis, the first layer sets that extent.
TEST(Layout, StackIsSizedByItsLayersThatDoNotFillEachAxis) {
    QtRenderer renderer;
    auto full_width_column = [] {
        return Column{}
            .push(box(Length::fill(), Length::fixed(30)))
            .push(box(Length::fill(), Length::fixed(30)))
            .width(Length::fill());
    };
    // A layer that fills the width but stops at max_width, so two layers can both fill an axis and
    // still differ in extent.
    auto capped = [](float max_width, float height) {
        return Container(box(Length::fill(), Length::fixed(height)))
            .width(Length::fill())
            .max_width(max_width);
    };
    struct Case {
        const char* name;
        // A function rather than an Element, so each view is built when its case runs and goes
        // straight into the interface.
        std::function<Element()> view;
        Rect stack;
        std::vector<Rect> layers;
    };
    const std::vector<Case> cases = {
        {"a full-width column keeps its height",
         [&] { return Element(Stack{}.push(full_width_column())); },
         {0, 0, 400, 60},
         {{0, 0, 400, 60}}},
        {"a fixed layer and a full-width column: the taller height",
         [&] {
             // The column is 30 + 30 = 60 high, less than the fixed layer's 80, so the stack is 80
             // high while the column keeps its 60.
             return Element(
                 Stack{}.push(box(Length::fixed(50), Length::fixed(80))).push(full_width_column()));
         },
         {0, 0, 400, 80},
         {{0, 0, 50, 80}, {0, 0, 400, 60}}},
        {"every layer fills the width: the first sets it",
         [&] {
             // Both layers fill the width, so the first one's 100 stands and the second, though
             // allowed 200, is held to it. Neither fills the height, so there the larger value,
             // 50, wins.
             return Element(Stack{}
                                .push(capped(100, 20))
                                .push(capped(200, 50))
                                .width(Length::shrink())
                                .height(Length::shrink()));
         },
         {0, 0, 100, 50},
         {{0, 0, 100, 20}, {0, 0, 100, 50}}},
    };
    for (const auto& c : cases) {
        UserInterface ui(c.view(), {400, 300}, Tree::empty(), renderer);
        EXPECT_EQ(ui.layout().bounds, c.stack) << c.name;
        for (std::size_t i = 0; i < c.layers.size(); ++i) {
            EXPECT_EQ(child_bounds(ui.layout(), i), c.layers[i]) << c.name << ", layer " << i;
        }
    }

    // Inside a scrollable such a stack has a height, so there is something to scroll.
    Column rows;
    for (int i = 0; i < 10; ++i) {
        rows.push(box(Length::fill(), Length::fixed(30)));
    }
    UserInterface scrolled(Scrollable(Stack{}.push(std::move(rows).width(Length::fill())))
                               .id("s")
                               .height(Length::fixed(100)),
                           {200, 300}, Tree::empty(), renderer);
    // Ten rows of 30 make 300 px of content in a 100 px viewport, so offsets run up to 200 and the
    // 50 asked for below is reached in full. With content no taller than the viewport it would be
    // clamped to 0.
    EXPECT_EQ(child_bounds(scrolled.layout(), 0), (Rect{0, 0, 200, 300}));
    ScrollTo scroll("s", {0, 50});
    scrolled.operate(renderer, scroll);
    EXPECT_FLOAT_EQ(ScrollableBase::clamped_offset(scrolled.tree(), Layout(scrolled.layout())).y,
                    50);
}

TEST(Layout, ScrollableContentIsUnboundedAlongItsAxisAndOffsetsStayInRange) {
    QtRenderer renderer;
    auto list = [](int rows) {
        Column content;
        for (int i = 0; i < rows; ++i) {
            content.push(box(Length::fill(), Length::fixed(30)));
        }
        return Element(
            Scrollable(std::move(content)).id("s").width(Length::fill()).height(Length::fill()));
    };
    UserInterface ui(list(10), {200, 100}, Tree::empty(), renderer);
    EXPECT_EQ(ui.layout().bounds, (Rect{0, 0, 200, 100}));
    // The content keeps its own height and the viewport's width.
    EXPECT_EQ(child_bounds(ui.layout(), 0), (Rect{0, 0, 200, 300}));

    struct Case {
        float wanted;
        float expected;
    };
    // The overhang is 300 - 100 = 200, so 50 stays, -20 becomes 0 and 1000 becomes 200. The order
    // matters: the last case leaves the list scrolled to its end for the check after the loop.
    for (const auto& c : {Case{50, 50}, Case{-20, 0}, Case{1000, 200}}) {
        ScrollTo scroll("s", {0, c.wanted});
        ui.operate(renderer, scroll);
        EXPECT_FLOAT_EQ(ScrollableBase::clamped_offset(ui.tree(), Layout(ui.layout())).y,
                        c.expected);
    }
    // When the content shrinks, the kept offset is limited to the new overhang.
    UserInterface shorter(list(4), {200, 100}, std::move(ui).into_cache(), renderer);
    EXPECT_FLOAT_EQ(ScrollableBase::clamped_offset(shorter.tree(), Layout(shorter.layout())).y, 20);
}

TEST(Layout, ResponsiveBuildsItsContentFromTheSizeItIsGiven) {
    QtRenderer renderer;
    auto view = [] {
        return Element(Responsive([](Size size) -> Element {
            // A width of exactly 500 still gives the row. The second box shows which branch ran:
            // at x 100 beside the first box, or at y 10 below it.
            if (size.width >= 500) {
                return Row{}
                    .push(box(Length::fixed(100), Length::fixed(10)))
                    .push(box(Length::fixed(100), Length::fixed(10)));
            }
            return Column{}
                .push(box(Length::fixed(100), Length::fixed(10)))
                .push(box(Length::fixed(100), Length::fixed(10)));
        }));
    };
    struct Case {
        Size window;
        Rect second;
    };
    for (const auto& c :
         {Case{{600, 300}, {100, 0, 100, 10}}, Case{{400, 300}, {0, 10, 100, 10}}}) {
        UserInterface ui(view(), c.window, Tree::empty(), renderer);
        // The Responsive itself takes the whole window. What its function returned is its child,
        // so the boxes lie one level further down, at children[0].children[i].
        EXPECT_EQ(ui.layout().bounds, (Rect{0, 0, c.window.width, c.window.height}));
        EXPECT_EQ(ui.layout().children[0].children[1].bounds, c.second);
    }

    // A resize lays the view out again, and the content is rebuilt for the new width.
    MemoryClipboard clipboard;
    // update() wants a clipboard and a list to add messages to; the boxes here publish none.
    std::vector<Message> messages;
    UserInterface ui(view(), {600, 300}, Tree::empty(), renderer);
    const Event resize{window::Event{window::Resized{{400, 300}}}};
    const auto outcome = ui.update(std::span<const Event>(&resize, 1), Cursor::unavailable(),
                                   renderer, clipboard, messages);
    // No new view is passed in: going from 600 to 400 crosses the limit of 500, so the new layout
    // alone must call the function again and turn the row into a column.
    EXPECT_TRUE(outcome.relaid_out);
    EXPECT_EQ(ui.layout().children[0].children[1].bounds, (Rect{0, 10, 100, 10}));
}

}  // namespace
}  // namespace qm::ui
