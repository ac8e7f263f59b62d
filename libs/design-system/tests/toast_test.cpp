/*
 * Runs a toast in a simulator whose clock the tests move by hand, and checks the messages it
 * publishes, what it draws and the key made from its label and text. The tests share one sample
 * with a five-second delay and vary its label, scale or inert flag. Messages that one check has
 * read do not turn up in the next.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/siphash.hpp>
#include <quillmarsh/design-system/toast.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

namespace qm::ds {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;
using namespace std::chrono_literals;

// The label is a parameter because a toast with another label counts as a new one, with a wait of
// its own.
ToastSpec<Msg> saved(std::string label = "Settings toast") {
    return {.text = "Couldn't save your settings",
            .a11y_label = std::move(label),
            .dismiss = Msg{"dismiss"},
            .delay = 5s,
            .tone = 2};
}

TEST(Toast, DismissesItselfOnceAfterFiveSecondsAndAnotherToastStartsAgain) {
    Simulator<Msg> sim(toast(saved()));
    EXPECT_EQ(sim.advance(4900ms), 1) << "the first frame starts the wait, then one deadline";
    EXPECT_TRUE(sim.published().empty());
    // 4.9 s + 0.2 s = 5.1 s, just past the delay of 5 s.
    sim.advance(200ms);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"dismiss"});

    // The same toast rebuilt keeps its fired wait; another label starts a new one.
    sim.show(toast(saved()));
    // Twice the delay, so a wait started again by the rebuild would have fired by now.
    sim.advance(10s);
    EXPECT_TRUE(sim.published().empty());
    sim.show(toast(saved("Other toast")));
    sim.advance(4900ms);
    EXPECT_TRUE(sim.published().empty());
    sim.advance(200ms);
    EXPECT_EQ(sim.published(), std::vector<Msg>{"dismiss"});
}

TEST(Toast, TheDismissButtonIsNamedAfterTheToastAndAnInertToastTakesNothing) {
    Simulator<Msg> sim(toast(saved()));
    EXPECT_TRUE(sim.exists(by_id("a11y:Settings toast")));
    EXPECT_TRUE(sim.click(by_id("a11y:Dismiss Settings toast")));
    EXPECT_EQ(sim.published(), std::vector<Msg>{"dismiss"});

    auto spec = saved();
    spec.inert = true;
    spec.action = ToastAction<Msg>{"Retry", "retry"};
    Simulator<Msg> inert(toast(std::move(spec)));
    // A click returns true on an inert toast too: it tells that the button was found, not that a
    // message came. The empty list at the end covers both buttons and the timer.
    EXPECT_TRUE(inert.click(by_id("a11y:Dismiss Settings toast")));
    EXPECT_TRUE(inert.click(by_id("a11y:Retry")));
    inert.advance(10s);
    EXPECT_TRUE(inert.published().empty());
}

TEST(Toast, KeepsItsInkTextAndToneIconInTheDarkTheme) {
    Simulator<Msg> sim(toast(saved()));
    sim.set_theme(ui::Theme::of(/*dark=*/true));
    const auto text = sim.drawn_text("Couldn't save your settings");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->color, kInk);
    // The icon is drawn as a text glyph, so it is looked up by its UTF-8 text.
    const auto icon = sim.drawn_text(icon_utf8(Icon::CloseCircle));
    ASSERT_TRUE(icon.has_value()) << "tone 2 shows the crossed circle";
    EXPECT_EQ(icon->color, kInk);

    struct Case {
        std::uint8_t tone;
        Icon icon;
    };
    for (const Case c :
         {Case{0, Icon::Info}, Case{1, Icon::Info}, Case{2, Icon::CloseCircle}, Case{3, Icon::Info},
          Case{4, Icon::CheckCircle}, Case{5, Icon::AlertCircle}}) {
        EXPECT_EQ(toast_default_icon(c.tone), c.icon) << int{c.tone};
    }
}

TEST(Toast, ScaleZeroDrawsNothingAndTheKeyCoversLabelAndText) {
    auto spec = saved();
    spec.scale = 0.0f;
    Simulator<Msg> hidden(toast(std::move(spec)));
    EXPECT_TRUE(hidden.drawn().empty());

    // Each part is followed by the byte 0xFF, which never occurs in UTF-8 text. Without it both
    // pairs below would hash "ToastSaved". In the literal the escape ends at "S"; a following
    // letter from a to f would be read as part of it.
    EXPECT_EQ(toast_key("Toast", "Saved"), siphash13(0, 0, "Toast\xffSaved\xff"));
    EXPECT_NE(toast_key("Toast", "Saved"), toast_key("ToastS", "aved"))
        << "the separators keep label and text apart";
}

}  // namespace
}  // namespace qm::ds

namespace qm::ds {
namespace {

TEST(Toast, TheStickerLiesBehindThe400PixelBoxWithItsMargins) {
    Simulator<Msg> sim(toast(saved()));
    const ui::Rect inner = sim.find(by_id("a11y:Settings toast"))->bounds;
    EXPECT_EQ(inner.width, 400.0f);
    std::vector<ui::Rect> pictures;
    for (const auto& p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Picture) {
            pictures.push_back(p.bounds);
        }
    }
    ASSERT_EQ(pictures.size(), 1u);
    // Margins of 7 at the sides and 11 above and below: 400 + 14 = 414 wide, and 22 higher than
    // the box.
    EXPECT_EQ(pictures[0], (ui::Rect{inner.x - 7, inner.y - 11, 414, inner.height + 22}));
}

}  // namespace
}  // namespace qm::ds
