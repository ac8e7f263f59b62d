/*
 * Tests the brand logos and the buttons that carry them. The SVG text is checked first, then
 * rendered through Qt to see that it really paints something. The buttons are driven through the
 * simulator by accessibility id, with pointer and keyboard, and finally drawn offscreen, where
 * single pixels prove the colours, the padding and the shadow.
 */
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/brand.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "support/offscreen.hpp"

namespace qm::ds {
namespace {

// The message the buttons publish. The number tells one button's message from another's, and the
// comparison lets whole lists of published messages be checked.
struct SignIn {
    int brand = 0;
    friend bool operator==(const SignIn&, const SignIn&) = default;
};

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
int count(std::string_view text, std::string_view part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(BrandLogos, SinglePathDocumentsThatDraw) {
    for (const Brand brand : {Brand::Twitch, Brand::Discord}) {
        const std::string_view svg = brand_logo_svg(brand);
        EXPECT_EQ(count(svg, "<path"), 1) << static_cast<int>(brand);
        EXPECT_EQ(count(svg, R"(viewBox="0 0 24 24")"), 1);
        // The length is passed along because a string_view need not end in a zero byte.
        QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
        ASSERT_TRUE(renderer.isValid());
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and leftovers would be counted as painted pixels.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        int painted = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // A real drawing with holes: well over a tenth and under the whole square.
        EXPECT_GT(painted, 48 * 48 / 5) << static_cast<int>(brand);
        EXPECT_LT(painted, 48 * 48 * 9 / 10) << static_cast<int>(brand);
        EXPECT_EQ(brand_logo(brand).id(), brand_logo(brand).id());  // one handle per brand
    }
    EXPECT_NE(brand_logo(Brand::Twitch).id(), brand_logo(Brand::Discord).id());
}

TEST(BrandIconButton, PublishesItsMessageUnderItsAccessibilityName) {
    ui::testing::Simulator<SignIn> sim(
        brand_icon_button(Brand::Discord, "Join the official Discord server", SignIn{1}));
    const auto found = sim.find(ui::testing::by_id("a11y:Join the official Discord server"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bounds.height, 48);
    EXPECT_TRUE(sim.click(ui::testing::by_id("a11y:Join the official Discord server")));
    EXPECT_EQ(sim.published(), std::vector<SignIn>{SignIn{1}});
    EXPECT_TRUE(sim.find(ui::testing::by_text("Join the official Discord server")));
}

// Enter and Space publish once each and the letter publishes nothing, hence two messages from
// three key presses. The single match for the id shows that the button is not split into several
// nodes.
TEST(BrandIconButton, IsOneFocusStopThatEnterAndSpaceActivate) {
    ui::testing::Simulator<SignIn> sim(
        brand_icon_button(Brand::Twitch, "Continue with Twitch", SignIn{2}));
    ASSERT_TRUE(sim.focus("a11y:Continue with Twitch"));
    sim.press(ui::NamedKey::Enter);
    sim.press(ui::NamedKey::Space);
    sim.press(std::string("a"));
    EXPECT_EQ(sim.published(), (std::vector<SignIn>{SignIn{2}, SignIn{2}}));
    EXPECT_EQ(sim.find_all(ui::testing::by_id("a11y:Continue with Twitch")).size(), 1u);
}

TEST(BrandIconButton, DrawsAWhiteLogoOnLavenderInBothThemes) {
    for (const bool dark : {false, true}) {
        const QImage out = test::draw_offscreen(
            ui::Row<SignIn>{}.push(brand_icon_button(Brand::Twitch, "Go", SignIn{})), {200, 60},
            dark);
        // 24 px of padding, then the 20-px logo, centred in the 48-px high button.
        EXPECT_EQ(test::pixel_at(out, 12, 24), ui::Color::rgb(0xA98BFF)) << dark;
        int white = 0;
        // The logo's box: 24 px of padding puts it at x 24 to 43, and (48 - 20) / 2 = 14 puts it
        // at y 14 to 33. Only exact white counts, so blended edge pixels are left out.
        for (int y = 14; y < 34; ++y) {
            for (int x = 24; x < 44; ++x) {
                white += test::pixel_at(out, x, y) == ui::Color::rgb(0xFFFFFF) ? 1 : 0;
            }
        }
        EXPECT_GT(white, 60) << dark;
        // The button ends at y = 48 and its shadow at 51, so row 55 is bare paper while row 49,
        // checked next, lies in the shadow.
        EXPECT_EQ(test::pixel_at(out, 100, 55), test::kPaper) << dark;  // below the button
        // Pressable like the other Solid buttons: an ink hard shadow 3 px below.
        EXPECT_EQ(test::pixel_at(out, 40, 49), Palette::for_theme(dark).ink) << dark;
    }
}

}  // namespace
}  // namespace qm::ds
