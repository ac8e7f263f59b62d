/*
 * Checks the modal dialog laid over a page: which presses and keys get through, what assistive
 * technology can see and operate, where the card lies and how progress fades the scrim. Both the
 * page and the card hold a button with its own message, so the published strings show which layer
 * took an input. The simulator's window is 800 × 600 here, which gives the card's centre and the
 * scrim's size. Reading the published messages empties them, so the order of input and check
 * matters.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/components/modal_dialog.hpp>
#include <quillmarsh/ui-testing/accessible_lines.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::components {
namespace {

using Msg = std::string;
using ui::testing::by_id;
using ui::testing::Simulator;

// The page fills the window, so its button lies under the scrim and would publish "page" if a
// press ever got through.
ui::ElementOf<Msg> page() {
    return ui::Container<Msg>(ui::Button<Msg>(ui::Text("Page button")).on_press("page").id("page"))
        .width(ui::Length::fill())
        .height(ui::Length::fill());
}

// The spacer sets the content's width, and with it the card's. The button gives the card something
// that must answer while the dialog is shown.
ui::ElementOf<Msg> dialog(std::optional<Msg> on_close, float progress, bool leaving,
                          float content_width = 200) {
    return modal_dialog<Msg>(
        {.a11y_label = "Confirm",
         .on_close = std::move(on_close),
         .underlay = page(),
         .content = ui::Column<Msg>{}
                        .push(ui::Space(ui::Length::fixed(content_width), ui::Length::fixed(60)))
                        .push(ui::Button<Msg>(ui::Text("OK")).on_press("ok").id("ok")),
         .progress = progress,
         .leaving = leaving});
}

TEST(ModalDialog, ScrimAndEscapeCloseOnlyWhileShownAndWithAMessage) {
    struct Case {
        const char* name;
        std::optional<Msg> on_close;
        bool leaving;
        std::vector<Msg> on_escape;
        std::vector<Msg> on_scrim;
        std::vector<Msg> on_ok;
    };
    // The expected lists are for Escape, a press on the scrim and a press on OK. Without a close
    // message the dialog stays usable but cannot be dismissed. While leaving, even OK is dead, so
    // a second press during the closing animation does nothing.
    const std::vector<Case> cases{
        {"shown", Msg{"close"}, false, {"close"}, {"close"}, {"ok"}},
        {"without a close message", std::nullopt, false, {}, {}, {"ok"}},
        {"leaving", Msg{"close"}, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator<Msg> sim(dialog(c.on_close, 1.0f, c.leaving));
        sim.press(ui::NamedKey::Escape);
        EXPECT_EQ(sim.published(), c.on_escape);
        // The point (10, 10) is far outside the card, which is 248 px wide around x = 400 and so
        // starts at 276.
        sim.click_at({10, 10});
        EXPECT_EQ(sim.published(), c.on_scrim) << "a press on the scrim";
        const auto card = sim.find(by_id("a11y:Confirm"));
        ASSERT_TRUE(card);
        // The card has 24 px between its edge and its content, border included. So 2 px in hits
        // the border and 12 px in hits the padding, and neither may count as a press on the scrim.
        sim.click_at({card->bounds.x + 2, card->bounds.y + 2});
        sim.click_at({card->bounds.x + 12, card->bounds.center().y});
        EXPECT_TRUE(sim.published().empty()) << "presses on the card's border and padding";
        // click returns true when it finds the element, not when something is published: it is
        // true for the leaving dialog too, where the list stays empty.
        EXPECT_TRUE(sim.click(by_id("ok")));
        EXPECT_EQ(sim.published(), c.on_ok);
        // The page's button lies under the scrim: the scrim takes the press, the page nothing.
        EXPECT_TRUE(sim.click(by_id("page")));
        EXPECT_EQ(sim.published(), c.on_scrim);
        // Tab tries to move the focus on and Enter to use it. No focus at all also passes; only
        // focus on the page's button fails.
        sim.press(ui::NamedKey::Tab);
        sim.press(ui::NamedKey::Enter);
        EXPECT_FALSE(sim.focused().has_value() && *sim.focused() == "page")
            << "the page takes no focus";
    }
}

// The page stays in the tree but is disabled in both states, while the card's own button is
// disabled only once the dialog is leaving. The indent in the expected lines shows that Remove is
// a child of the dialog and Page is not.
TEST(ModalDialog, AssistiveTechnologySeesADialogOverAPageItCannotOperate) {
    for (const bool leaving : {false, true}) {
        SCOPED_TRACE(leaving ? "leaving" : "shown");
        Simulator<Msg> sim(modal_dialog<Msg>(
            {.a11y_label = "Remove effect",
             .on_close = Msg{"close"},
             .underlay = ui::Button<Msg>(ui::Text("Page")).on_press("page").id("a11y:Page"),
             .content = ui::Button<Msg>(ui::Text("Remove")).on_press("remove").id("a11y:Remove"),
             .progress = 1.0f,
             .leaving = leaving}));
        const auto tree = ui::collect_accessible_tree(sim.interface(), sim.renderer());
        EXPECT_EQ(
            ui::testing::accessible_lines(tree),
            leaving
                ? (std::vector<std::string>{"button Page disabled", "dialog Remove effect disabled",
                                            "  button Remove disabled"})
                : (std::vector<std::string>{"button Page disabled", "dialog Remove effect",
                                            "  button Remove focusable"}));
        // Counts the messages of a press sent through the accessible tree. This bypasses the
        // pointer and the scrim, so the disabled state itself has to stop it.
        const auto press = [&](const char* key) {
            return ui::perform_accessible_action(sim.interface(), sim.renderer(), key,
                                                 {.kind = ui::AccessibleAction::Kind::Press})
                .messages.size();
        };
        EXPECT_EQ(press("Page"), 0u);
        EXPECT_EQ(press("Remove"), leaving ? 0u : 1u);
    }
}

TEST(ModalDialog, TheCardIsCentredAndAtMost560PxWideWithItsPadding) {
    for (const float content : {200.0f, 1000.0f}) {
        Simulator<Msg> sim(dialog(Msg{"close"}, 1.0f, false, content));
        const auto card = sim.find(by_id("a11y:Confirm"));
        ASSERT_TRUE(card);
        // The padding and border take 48 px of the width, so a 560-px card holds at most 512 px of
        // content. Content of 200 gives 248, and content of 1000 is held at 560.
        const float width = content > 512 ? 560 : content + 48;
        EXPECT_EQ(card->bounds.width, width);
        EXPECT_EQ(card->bounds.center().x, 400);
        EXPECT_EQ(card->bounds.center().y, 300);
    }
}

// The scrim is the only quad as large as the window.
std::optional<ui::DrawnPrimitive> scrim(ui::testing::ViewSimulator& sim) {
    // Transparent quads are skipped, so a scrim faded out completely counts as absent. The size
    // test uses >= because drawn bounds may reach slightly past the shape.
    for (const auto& p : sim.drawn()) {
        if (p.kind == ui::DrawnPrimitive::Kind::Quad && p.bounds.width >= 800 &&
            p.bounds.height >= 600 && p.color.a > 0) {
            return p;
        }
    }
    return std::nullopt;
}

TEST(ModalDialog, ProgressFadesTheScrimAndScalesTheCard) {
    Simulator<Msg> hidden(dialog(Msg{"close"}, 0.0f, false));
    EXPECT_FALSE(scrim(hidden)) << "fully transparent at 0";
    // The card's face is white in the light theme, so any white primitive would mean the card is
    // drawn at progress 0.
    for (const auto& p : hidden.drawn()) {
        EXPECT_NE(p.color, ui::Color::rgb(0xFFFFFF)) << "no card face at 0";
    }

    Simulator<Msg> shown(dialog(Msg{"close"}, 1.0f, false));
    const auto full = scrim(shown);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->color, (ui::Color{0x1A, 0x14, 0x23, 140}));

    Simulator<Msg> dark(dialog(Msg{"close"}, 0.5f, false), {.theme = ui::Theme::of(/*dark=*/true)});
    const auto half = scrim(dark);
    ASSERT_TRUE(half);
    // 0.6 × 0.5 × 255 = 76.5, which rounds up to 77.
    EXPECT_EQ(half->color.a, 77) << "0.6 × 0.5 of full opacity in the dark theme";
}

}  // namespace
}  // namespace qm::components
