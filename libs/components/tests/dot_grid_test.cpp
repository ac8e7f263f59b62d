/*
 * Checks the dots' positions, the colours of both themes and when the pattern is painted again.
 * The first two tests paint into a recorder without any widget around the drawing. The last one
 * runs the canvas in a simulator and reads a counter from the cache in the widget's state.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/dot_grid.hpp>
#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui-testing/frame_recorder.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

namespace qm::components {
namespace {

using ui::testing::Drawn;
using ui::testing::FrameRecorder;

TEST(DotGrid, ADotEvery22PxStartingAt11AndNeverOnTheEdge) {
    struct Case {
        ui::Size size;
        std::size_t columns;
        std::size_t rows;
    };
    // Dots sit at 11 + 22k for as long as that is less than the side: 300 px reaches 297, so 14
    // columns, and 200 px reaches 187, so 9 rows. At sides of 11, 33 and 55 the next centre would
    // fall right on the edge and is left out.
    for (const Case& c : {Case{{300, 200}, 14, 9}, Case{{11, 200}, 0, 9}, Case{{12, 12}, 1, 1},
                          Case{{33, 55}, 1, 2}, Case{{0, 0}, 0, 0}}) {
        FrameRecorder frame(c.size);
        DotGridProgram::paint(frame, false);
        ASSERT_EQ(frame.ops.size(), 2u) << "the background, then all dots in one fill";
        EXPECT_EQ(frame.ops[0].rect, (ui::Rect{0, 0, c.size.width, c.size.height}));
        const auto& circles = frame.ops[1].path.commands();
        ASSERT_EQ(circles.size(), c.columns * c.rows) << c.size.width << " x " << c.size.height;
        for (const auto& dot : circles) {
            EXPECT_LT(dot.point.x, c.size.width);
            EXPECT_LT(dot.point.y, c.size.height);
            EXPECT_FLOAT_EQ(dot.a, 1.5f);
        }
        // Besides front and back, this guards columns - 1 and rows - 1, which would wrap round at
        // zero because std::size_t is unsigned.
        if (!circles.empty()) {
            EXPECT_EQ(circles.front().point, (ui::Point{11, 11}));
            EXPECT_EQ(circles.back().point,
                      (ui::Point{11.0f + 22.0f * static_cast<float>(c.columns - 1),
                                 11.0f + 22.0f * static_cast<float>(c.rows - 1)}));
        }
    }
}

TEST(DotGrid, ColoursFollowTheTheme) {
    FrameRecorder light({50, 50});
    DotGridProgram::paint(light, false);
    EXPECT_EQ(light.ops[0].color, ds::rgb(0xFFF6E5));
    EXPECT_EQ(light.ops[1].color, ds::rgba(0x1A1423, 24));
    FrameRecorder dark({50, 50});
    DotGridProgram::paint(dark, true);
    EXPECT_EQ(dark.ops[0].color, ds::rgb(0x3A3F4E));
    EXPECT_EQ(dark.ops[1].color, ds::rgba(0xDCD4FF, 38));
}

TEST(DotGrid, PaintsOncePerSizeAndThemeAndReplaysOtherwise) {
    ui::testing::Simulator<ui::NoMessage> sim(
        ui::ElementOf<ui::NoMessage>(ui::Canvas(std::make_shared<DotGridProgram>())),
        {.window = {300, 200}});
    // The state is looked up anew on each call, so no reference is held across the changes of
    // theme, size and view below.
    const auto recordings = [&] {
        return std::any_cast<const DotGridState&>(sim.interface().tree().state)
            .geometry_cache.recordings();
    };
    sim.drawn();
    sim.drawn();
    EXPECT_EQ(recordings(), 1u);
    sim.set_theme(ui::Theme::of(/*dark=*/true));
    sim.drawn();
    sim.drawn();
    EXPECT_EQ(recordings(), 2u) << "the other theme repaints at once";
    sim.resize({320, 200});
    sim.drawn();
    EXPECT_EQ(recordings(), 3u) << "a new size repaints";
    // The new view has a new program object, so an unchanged count shows that the drawing is kept
    // in the tree's state and not in the program.
    sim.show(ui::ElementOf<ui::NoMessage>(ui::Canvas(std::make_shared<DotGridProgram>())));
    sim.drawn();
    EXPECT_EQ(recordings(), 3u) << "a rebuilt view keeps the drawing";
}

}  // namespace
}  // namespace qm::components
