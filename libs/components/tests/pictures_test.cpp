// Offscreen pictures through the real Qt renderer, where the drawn geometry matters: the menu
// opened above its anchor with its gap, the modal card over its scrim, the knob on its rail.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/dropdown.hpp>
#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/components/modal_dialog.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;

// Three flat colours that differ clearly from each other and from the dialog's ink and white, so a
// single pixel tells which part was drawn there.
constexpr ui::Color kPaper = ui::Color::rgb(0x20E020);
constexpr ui::Color kAnchor = ui::Color::rgb(0x3050F0);
constexpr ui::Color kMenu = ui::Color::rgb(0xF0A030);

// Draws the simulator's current interface into an image, with no cursor over it. The fill has to
// come first because a new QImage holds undefined pixels, and it gives the paper colour that marks
// untouched places. The frame ends before the painter, and the painter before the conversion, so
// that all drawing is finished when the pixels are read.
QImage picture(ui::testing::ViewSimulator& sim, ui::Size size) {
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(kPaper.r, kPaper.g, kPaper.b));
    QPainter painter(&image);
    sim.qt_renderer().begin_frame(painter);
    sim.interface().draw(sim.qt_renderer(), sim.style(), ui::Cursor::unavailable());
    sim.qt_renderer().end_frame();
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Coordinates are cut to whole pixels and must lie inside the image. Alpha is set to 255 instead
// of read, so results compare directly with the opaque colours.
ui::Color at(const QImage& image, float x, float y) {
    const QRgb p = image.pixel(static_cast<int>(x), static_cast<int>(y));
    return {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
            static_cast<std::uint8_t>(qBlue(p)), 255};
}

// A coloured rectangle of exactly w × h. The style function captures the colour by value because
// it runs at drawing time, after this call has returned.
ui::ElementOf<ui::NoMessage> box(float w, float h, ui::Color color) {
    return ui::Container(ui::Space(ui::Length::fixed(w), ui::Length::fixed(h)))
        .style([color](const ui::Style&) { return ui::ContainerStyle{.background = color}; });
}

TEST(Pictures, AMenuAboveItsAnchorEndsFourPixelsAboveIt) {
    std::vector<ui::ElementOf<Msg>> rows;
    rows.emplace_back(box(200, 120, kMenu));
    auto dropdown = Dropdown<Msg>({.option_messages = {"a"},
                                   .id = "a11y:Pick",
                                   .closed_anchor = box(200, 40, kAnchor),
                                   .open_anchor = box(200, 40, kAnchor),
                                   .menu_content = ui::Container<Msg>(
                                       ui::Scrollable<Msg>(ui::Column<Msg>(std::move(rows))))});
    // The anchor ends at 280 in a 300-px window, so only 20 px remain below it. The 120-px menu
    // cannot fit there and has to open upwards.
    Simulator<Msg> sim(ui::Container<Msg>(std::move(dropdown))
                           .padding({.top = 240, .right = 0, .bottom = 0, .left = 20}),
                       {.window = {300, 300}});
    ASSERT_TRUE(sim.click(by_id("a11y:Pick")));
    // A full second leaves any opening transition time to settle, so the picture shows the menu in
    // its final place.
    sim.advance(std::chrono::seconds(1));
    const QImage image = picture(sim, {300, 300});
    // The anchor is 240..280; the menu 116..236; the gap 236..240.
    EXPECT_EQ(at(image, 100, 260), kAnchor);
    // The samples lie 2 or 3 px from the edges: 238 in the middle of the gap, 234 just inside the
    // menu's bottom, 118 just inside its top and 113 just above it. The last one, at x = 5, is
    // left of the menu, which starts at 20.
    EXPECT_EQ(at(image, 100, 238), kPaper);
    EXPECT_EQ(at(image, 100, 234), kMenu);
    EXPECT_EQ(at(image, 100, 118), kMenu);
    EXPECT_EQ(at(image, 100, 113), kPaper);
    EXPECT_EQ(at(image, 5, 200), kPaper);
}

TEST(Pictures, TheModalCardSitsInTheMiddleOverTheScrim) {
    Simulator<Msg> sim(
        modal_dialog<Msg>({.a11y_label = "Confirm",
                           .on_close = Msg{"close"},
                           .underlay = ui::Space(ui::Length::fill(), ui::Length::fill()),
                           .content = ui::Space(ui::Length::fixed(100), ui::Length::fixed(50)),
                           .progress = 1.0f}),
        {.window = {400, 300}});
    const QImage image = picture(sim, {400, 300});
    // The card is 148 × 98 in the middle: (126, 101) to (274, 199), white inside its 3-px ink
    // border; its ink shadow shows 5 px beyond its bottom-right corner.
    EXPECT_EQ(at(image, 200, 150), ui::Color::rgb(0xFFFFFF));
    // One pixel inside the card's left edge at 126, so within the border.
    EXPECT_EQ(at(image, 127, 150), ui::Color::rgb(0x1A1423));
    EXPECT_EQ(at(image, 276, 150), ui::Color::rgb(0x1A1423)) << "the shadow";
    // The scrim: #1A1423 at 140/255 over the paper.
    const ui::Color scrim = at(image, 20, 20);
    // Blends one channel by hand, with 115 = 255 - 140 as the paper's share. For red, (26 × 140 +
    // 32 × 115) / 255 is about 28.7, so 29 is expected. The tolerance of 1 allows for the renderer
    // rounding differently.
    const auto over = [](int ink, int paper) {
        return static_cast<int>(std::lround((ink * 140 + paper * 115) / 255.0));
    };
    EXPECT_NEAR(scrim.r, over(0x1A, kPaper.r), 1);
    EXPECT_NEAR(scrim.g, over(0x14, kPaper.g), 1);
    EXPECT_NEAR(scrim.b, over(0x23, kPaper.b), 1);
}

TEST(Pictures, TheKnobSitsOnTheRailAtItsValue) {
    // The handler's result is never looked at, but it must be there: without one the slider is
    // disabled and the knob ignores its colour.
    auto change =
        std::make_shared<const std::function<Msg(float)>>([](float) { return Msg{"set"}; });
    Simulator<Msg> sim(
        ui::Container<Msg>(
            knob_slider<Msg>(
                "Gain",
                {.value = 75, .step = 1, .min = 0, .max = 100, .knob_color = ds::rgb(0xFFD23F)},
                change, std::nullopt))
            .width(ui::Length::fixed(230))
            .padding(ui::Padding::all(10)),
        {.window = {250, 50}});
    const QImage image = picture(sim, {250, 50});
    // The rail is 210 wide from x = 10, so the knob travels 180 px: at 75 % it starts at 145,
    // its centre at 160.
    EXPECT_EQ(at(image, 160, 25), ui::Color::rgb(0xFFD23F));
    // One pixel inside the knob's left edge at 145, so within its 3-px border.
    EXPECT_EQ(at(image, 146, 25), ui::Color::rgb(0x1A1423)) << "its ink border";
    // The 12-px rail is centred on y = 25 and covers 19..31, so y = 14 is above it. At x = 100 the
    // knob, which starts at 145, is not in the way.
    EXPECT_EQ(at(image, 100, 14), kPaper) << "above the 12-px rail, beside the knob";
    EXPECT_NE(at(image, 100, 25), kPaper) << "the rail";
}

}  // namespace
}  // namespace qm::components
