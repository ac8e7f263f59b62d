#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/wrap_row.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::components {
namespace {

using ui::testing::by_id;
using ui::testing::Simulator;

ui::ElementOf<ui::NoMessage> box(const std::string& id, float width, float height) {
    return ui::Container<ui::NoMessage>(
               ui::Space(ui::Length::fixed(width), ui::Length::fixed(height)))
        .id(id);
}

// Boxes of 100, 100, 120 and 300 px in a row of `width` at (10, 10), 6 px apart, lines 4 px
// apart, each box centred in its line.
TEST(WrapRow, ChildrenThatDoNotFitStartTheNextLineAtTheLeft) {
    struct Case {
        float width;
        std::vector<ui::Rect> bounds;
    };
    for (const Case& c : std::vector<Case>{
             // Everything on one line but the 300-px box, which gets a line of its own.
             {400, {{10, 15, 100, 20}, {116, 10, 100, 30}, {222, 15, 120, 20}, {10, 44, 300, 10}}},
             // 100 + 6 + 100 + 6 + 120 = 332 does not fit 300: the third box moves down.
             {300, {{10, 15, 100, 20}, {116, 10, 100, 30}, {10, 44, 120, 20}, {10, 68, 300, 10}}},
             // Narrower than one box: one box a line, each held to the row's width.
             {50, {{10, 10, 50, 20}, {10, 34, 50, 30}, {10, 68, 50, 20}, {10, 92, 50, 10}}},
         }) {
        SCOPED_TRACE(c.width);
        Simulator<ui::NoMessage> sim(ui::Container<ui::NoMessage>(WrapRow<ui::NoMessage>{}
                                                                      .spacing(6)
                                                                      .line_spacing(4)
                                                                      .align(ui::Alignment::Center)
                                                                      .push(box("a", 100, 20))
                                                                      .push(box("b", 100, 30))
                                                                      .push(box("c", 120, 20))
                                                                      .push(box("d", 300, 10)))
                                         .width(ui::Length::fixed(c.width + 20))
                                         .padding(ui::Padding::all(10)),
                                     {.window = {800, 400}});
        const std::vector<std::string> ids = {"a", "b", "c", "d"};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(ids[i]);
            const auto found = sim.find(by_id(ids[i]));
            ASSERT_TRUE(found);
            EXPECT_EQ(found->bounds, c.bounds[i]);
        }
    }
}

}  // namespace
}  // namespace qm::components
