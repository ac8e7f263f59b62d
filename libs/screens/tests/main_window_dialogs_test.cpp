// The three dialog layers: remove effect, update, sign-in; Escape, the scrim and the closing
// animation.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "main_window/dialogs.hpp"
#include "support/window_fixture.hpp"

namespace qm::screens {
namespace {

using testing::show;
using testing::WindowFixture;
using ui::testing::by_id;
using ui::testing::by_text;
using ui::testing::Simulator;

// Presses on the scrim: the window's top-left corner, away from the panel.
void press_scrim(Simulator<ViewMessage>& sim) {
    // The point has to lie inside the window that show builds and outside the dialog panel. If the
    // panel grows over it or the window gets shorter than 780 px, the press no longer means
    // "beside the dialog" and the tests that use it lose their sense.
    sim.click_at({20, 780});
}

// Drives the dialog once for each way out. The simulator is built anew in each round, while the
// fixture keeps pending_removal: a published message is just collected here and changes no state,
// so the dialog is open again for the next way.
TEST(RemoveDialog, RemoveConfirmsAndEveryOtherWayOutKeepsTheEffect) {
    WindowFixture f;
    f.core.pending_removal = "fx-1";
    enum class Way { Remove, Cancel, Escape, Scrim };
    for (const Way way : {Way::Remove, Way::Cancel, Way::Escape, Way::Scrim}) {
        auto sim = show(f);
        EXPECT_TRUE(sim.exists(by_text("Remove this effect?")));
        switch (way) {
            case Way::Remove:
                ASSERT_TRUE(sim.click(by_id("a11y:Remove")));
                break;
            case Way::Cancel:
                ASSERT_TRUE(sim.click(by_id("a11y:Cancel")));
                break;
            case Way::Escape:
                sim.press(ui::Key{ui::NamedKey::Escape});
                break;
            case Way::Scrim:
                press_scrim(sim);
                break;
        }
        // All four ways must answer with the same message type, so the core hears of a cancel too
        // and can drop the pending removal. Leaving the dialog without a message would fail here.
        const auto answer = testing::only_core<core::msg::ConfirmRemoveEffect>(sim.published());
        ASSERT_TRUE(answer) << static_cast<int>(way);
        // Choice 0 is the removal and any other value keeps the effect. The comparison checks both
        // directions at once: Remove must give 0, and Cancel, Escape and the scrim must not.
        EXPECT_EQ(answer->choice == 0, way == Way::Remove) << static_cast<int>(way);
    }
}

TEST(RemoveDialog, WhileClosingNothingIsPublishedAndThePageUnderneathTakesNoInput) {
    WindowFixture f;
    // No pending_removal is set, so the dialog is on screen through the closing flag alone,
    // halfway through its animation. This is the state after an answer, when a second click must
    // not answer again.
    f.motion.removal_dialog_closing = true;
    f.motion.removal_dialog.position = 0.5f;
    auto sim = show(f);
    EXPECT_TRUE(sim.exists(by_text("Remove this effect?")));
    // The results of these clicks are ignored on purpose: whether a button is still found does not
    // matter, as long as nothing is published.
    sim.click(by_id("a11y:Remove"));
    sim.click(by_id("a11y:Cancel"));
    sim.press(ui::Key{ui::NamedKey::Escape});
    press_scrim(sim);
    sim.click(by_id("a11y:Help"));
    EXPECT_TRUE(sim.published().empty());

    // Closed: the page takes input again.
    f.motion.removal_dialog_closing = false;
    // Clearing the flag is enough to take the dialog away. The position still stands at 0.5, so
    // the animation value by itself must not keep the dialog or its input block alive.
    auto open = show(f);
    EXPECT_FALSE(open.exists(by_text("Remove this effect?")));
    ASSERT_TRUE(open.click(by_id("a11y:Help")));
    EXPECT_TRUE(testing::only_core<core::msg::Navigate>(open.published()));
}

// The dialog depends on two things: the updater state must carry a version, and that version must
// not be the dismissed one.
TEST(UpdateDialog, OpensForAnUndismissedVersionWithTheActionOfTheState) {
    using namespace core::updater_state;
    const core::UpdateInfo info = testing::update("3.1.0");
    struct Case {
        core::UpdaterState state;
        std::optional<std::string> dismissed;
        bool open;
        std::optional<std::string> action;
    };
    // A dismissal counts for its own version alone: with "3.1.0" dismissed the offer of 3.1.0
    // stays closed, while a dismissed "3.0.9" leaves it open. Downloading and Installing open the
    // dialog but have no action to look for.
    const std::vector<Case> cases = {
        {Available{info}, std::nullopt, true, "Start download 3.1.0"},
        {Downloading{.info = info, .downloaded = 10, .total = std::nullopt}, std::nullopt, true,
         std::nullopt},
        {ReadyToInstall{info}, std::nullopt, true, "Quit and install 3.1.0"},
        {Installing{info}, std::nullopt, true, std::nullopt},
        {Available{info}, "3.1.0", false, std::nullopt},
        {ReadyToInstall{info}, "3.1.0", false, std::nullopt},
        {Available{info}, "3.0.9", true, "Start download 3.1.0"},
        {Idle{}, std::nullopt, false, std::nullopt},
        {Checking{}, std::nullopt, false, std::nullopt},
        {UpToDate{}, std::nullopt, false, std::nullopt},
        {Failed{"offline"}, std::nullopt, false, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WindowFixture f;
        f.core.updater.state = cases[i].state;
        f.core.updater.dismissed_version = cases[i].dismissed;
        auto sim = show(f);
        EXPECT_EQ(sim.exists(by_text("Update Available")), cases[i].open) << i;
        if (cases[i].action) {
            // The dialog's button carries the suffix "(dialog)" in its id, so a button with the
            // plain label elsewhere in the window cannot satisfy this check.
            EXPECT_TRUE(sim.exists(by_id("a11y:" + *cases[i].action + " (dialog)"))) << i;
        }
        // The progress text belongs to Installing alone. The check runs for the other rows too, so
        // the text showing up in, say, ReadyToInstall fails as well.
        EXPECT_EQ(sim.exists(by_text("Installing 3.1.0\u2026")),
                  std::holds_alternative<Installing>(cases[i].state) && cases[i].open)
            << i;
    }
}

// Each way out must send DismissDialog. The offer stays Available between the rounds because
// nothing applies the message, so one fixture serves all of them.
TEST(UpdateDialog, CancelEscapeAndTheScrimDismissTheOffer) {
    WindowFixture f;
    f.core.updater.state = core::updater_state::Available{testing::update("3.1.0")};
    for (int way = 0; way < 3; ++way) {
        auto sim = show(f);
        if (way == 0) {
            ASSERT_TRUE(sim.click(by_id("a11y:Cancel update")));
        } else if (way == 1) {
            sim.press(ui::Key{ui::NamedKey::Escape});
        } else {
            press_scrim(sim);
        }
        const auto action = testing::only_core<core::msg::UpdaterAction>(sim.published());
        ASSERT_TRUE(action) << way;
        EXPECT_TRUE(std::holds_alternative<core::updater_action::DismissDialog>(action->action));
    }
    // A fresh view of the same offer, so that the start message is looked at apart from the
    // dismissals.
    auto sim = show(f);
    ASSERT_TRUE(sim.click(by_id("a11y:Start download 3.1.0 (dialog)")));
    const auto start = testing::only_core<core::msg::UpdaterAction>(sim.published());
    ASSERT_TRUE(start);
    EXPECT_TRUE(std::holds_alternative<core::updater_action::StartDownload>(start->action));
}

// Unlike the other two dialogs, this one has no way out but its own button, which starts a login
// when signed out and cancels one that is under way.
TEST(SignInDialog, ShowsTheStateOfTheSignInAndCannotBeDismissed) {
    // 0 signed out, 1 waiting for the browser, 2 exchanging the code.
    struct Case {
        int state;
        std::optional<core::SignOutReason> reason;
        std::vector<std::string> shown;
        std::string button;
    };
    // A sign-out reason changes the text but not the button, so the user can try again at once.
    // Both waiting states offer the same cancel button.
    const std::vector<Case> cases = {
        {0,
         std::nullopt,
         {"Welcome to QuillMarsh!", "Log in to get started", "v3.0.1"},
         "Continue with Twitch"},
        {0,
         core::SignOutReason::SessionExpired,
         {"Your session expired. Please log in again."},
         "Continue with Twitch"},
        {0,
         core::SignOutReason::ServerFailed,
         {"The login failed on the QuillMarsh server. Please try again."},
         "Continue with Twitch"},
        {1, std::nullopt, {"Continue in your browser\u2026"}, "Cancel login"},
        {2, std::nullopt, {"Signing in\u2026"}, "Cancel login"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WindowFixture f;
        if (cases[i].state == 0) {
            f.core.auth = core::auth::SignedOut{cases[i].reason};
        } else if (cases[i].state == 1) {
            f.core.auth = core::auth::WaitingForBrowser{};
        } else {
            f.core.auth = core::auth::ExchangingCode{};
        }
        auto sim = show(f);
        for (const std::string& text : cases[i].shown) {
            EXPECT_TRUE(sim.exists(by_text(text))) << i << ": " << text;
        }
        // The signed-in layout lies underneath but takes nothing; Escape and the scrim neither.
        EXPECT_TRUE(sim.exists(by_id("a11y:Page")));
        sim.click(by_id("a11y:Help"));
        sim.press(ui::Key{ui::NamedKey::Escape});
        press_scrim(sim);
        // Nothing may have been published up to here. The single message counted below therefore
        // comes from the dialog's button and not from the attempts before it.
        EXPECT_TRUE(sim.published().empty()) << i;

        ASSERT_TRUE(sim.click(by_id("a11y:" + cases[i].button))) << i;
        const std::vector<core::CoreMessage> sent = testing::core_messages(sim.published());
        ASSERT_EQ(sent.size(), 1u) << i;
        if (cases[i].button == "Cancel login") {
            EXPECT_TRUE(std::holds_alternative<core::msg::CancelLogin>(sent.front())) << i;
        } else {
            EXPECT_TRUE(std::holds_alternative<core::msg::StartLogin>(sent.front())) << i;
        }
    }

    // The fixture is signed in unless a test changes auth, so an untouched one must show no
    // dialog.
    WindowFixture signed_in;
    auto sim = show(signed_in);
    EXPECT_FALSE(sim.exists(by_text("Welcome to QuillMarsh!")));
}

TEST(SignInDialog, NoReasonShowsNoReasonText) {
    WindowFixture f;
    f.core.auth = core::auth::SignedOut{};
    auto sim = show(f);
    // Goes through the raw values 0 to 7 instead of named reasons, so a new reason inside that
    // range is covered without a change here. One with a value of 8 or more needs a higher bound.
    for (std::uint8_t r = 0; r < 8; ++r) {
        EXPECT_FALSE(sim.exists(
            by_text(std::string(core::sign_out_text(static_cast<core::SignOutReason>(r))))));
    }
}

}  // namespace
}  // namespace qm::screens
