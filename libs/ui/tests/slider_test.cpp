#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>

namespace qm::ui {
namespace {

using Msg = std::string;
using testing::Simulator;

// A 200-px slider over 0..10 at (100, 100).
ElementOf<Msg> view(float value, bool with_change = true) {
    std::function<Msg(float)> change;
    if (with_change) {
        change = [](float v) { return std::to_string(static_cast<int>(v * 10)); };
    }
    return Container<Msg>(Slider<Msg>(0, 10, value, change)
                              .step(0.5f)
                              .width(Length::fixed(200))
                              .height(30)
                              .on_release("released"))
        .padding({.top = 100, .right = 0, .bottom = 0, .left = 100});
}

const Event kPress{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}};
const Event kRelease{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}};

TEST(Slider, PressingDraggingAndReleasingPublishChangesOnTheStepGridThenTheRelease) {
    Simulator<Msg> sim(view(5));
    sim.move_to({110, 115});  // 5 % of the way: 0.5
    sim.send({kPress});
    sim.move_to({151, 115});  // 25.5 %: 2.55, on the grid 2.5
    sim.move_to({152, 115});  // still 2.5 against the shown 5: published again
    sim.move_to({400, 115});  // past the end: 10
    sim.send({kRelease});
    sim.move_to({120, 115});  // no longer dragging
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"5", "25", "25", "100", "released"}));

    sim.move_to({200, 115});  // the middle: 5, the value shown, so no change
    sim.send({kPress, kRelease});
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"released"}));

    sim.move_to({200, 50});  // a press outside does nothing
    sim.send({kPress, kRelease});
    EXPECT_TRUE(sim.published().empty());
}

TEST(Slider, WithoutAChangeFunctionOnlyTheReleaseIsPublished) {
    Simulator<Msg> sim(view(5, false));
    sim.move_to({110, 115});
    sim.send({kPress, kRelease});
    EXPECT_EQ(sim.published(), (std::vector<Msg>{"released"}));
}

}  // namespace
}  // namespace qm::ui
