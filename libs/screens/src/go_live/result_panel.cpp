// The result panel inside the automatic set-up card: where the capture source now is and which
// microphone sources are still live (with "Mute Them"), that they were muted, or why the last
// job failed (with "Try Again").
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "go_live/go_live_parts.hpp"

namespace qm::screens {

using namespace detail;

namespace {

// Picks the three notice keys this page shows; obs_setup_result_view skips the others. A new OBS
// notice needs its key here and its status in panel_for.
bool is_obs_notice(const motion::NoticeKey& key) {
    return std::holds_alternative<motion::notice_key::ObsDone>(key) ||
           std::holds_alternative<motion::notice_key::ObsMuted>(key) ||
           std::holds_alternative<motion::notice_key::ObsFailed>(key);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Joins the names in the order given, with no separator before the first: Mic and Webcam become
// "Mic, Webcam". An empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) {
            out += ", ";
        }
        out += name;
    }
    return out;
}

El set_up_callout(const core::ObsSetupOutcome& outcome) {
    return ds::callout_view<Msg>({.text = source_outcome_text(outcome),
                                  .title = "You're set up",
                                  .accent = ds::Accent::Lime},
                                 std::nullopt);
}

// Expects at least one name, which done_panel checks first. The list size picks singular or plural
// wording: for Mic alone the title reads "Your scene also has a microphone source: Mic."
El live_mics_callout(const std::vector<std::string>& names) {
    const bool one = names.size() == 1;
    std::string title = one ? "Your scene also has a microphone source: "
                            : "Your scene also has microphone sources: ";
    title += joined(names) + ".";
    auto mute = ds::ButtonSpec<Msg>::make("Mute Them", "Mute Them");
    mute.message = to_core(core::msg::MuteMicSources{});
    mute.size = 0;
    mute.accent = ds::Accent::Yellow;
    mute.icon = static_cast<std::uint8_t>(ds::Icon::Mic);
    return ds::callout_view<Msg>({.text = one ? "Mute it so viewers don't hear your voice twice."
                                              : "Mute them so viewers don't hear your voice twice.",
                                  .title = std::move(title),
                                  .accent = ds::Accent::Yellow},
                                 ds::button(std::move(mute)));
}

El done_panel(const core::ObsSetupOutcome& outcome) {
    auto column = ui::Column<Msg>{}.spacing(8).push(set_up_callout(outcome));
    // The microphones are worked out from the outcome held in the notice, so the panel needs no
    // other state. The yellow callout appears only when some are still unmuted; the hint to test
    // follows either way.
    const std::vector<std::string> live = core::unmuted_mic_sources(outcome);
    if (!live.empty()) {
        column = rebuilt(std::move(column).push(live_mics_callout(live)));
    }
    return El(std::move(column).push(sized_text(
        "Now test it: talk, watch the QuillMarsh meter in OBS's Audio Mixer and play an effect.",
        Step::Body12, kRegular, Role::Subtle)));
}

El muted_panel(const core::ObsSetupOutcome& outcome) {
    return El(ui::Column<Msg>{}
                  .spacing(8)
                  .push(set_up_callout(outcome))
                  .push(ds::callout_view<Msg>({.text = "Your microphone sources are muted.",
                                               .accent = ds::Accent::Lime,
                                               .icon = static_cast<std::uint8_t>(ds::Icon::Check)},
                                              std::nullopt)));
}

// The error supplies both the headline and the detail text. Try Again sends the same message as
// the set-up card's main button.
El failed_panel(const core::ObsSetupError& error) {
    auto again = ds::ButtonSpec<Msg>::make("Try Again", "Try Again");
    again.message = to_core(core::msg::StartObsSetup{});
    again.size = 0;
    again.accent = ds::Accent::Crimson;
    return ds::callout_view<Msg>({.text = error.detail_text(),
                                  .title = std::string(error.headline()),
                                  .accent = ds::Accent::Crimson},
                                 ds::button(std::move(again)));
}

// Reads the status held by the notice rather than the core's current one, so the text of a panel
// does not depend on a job started since.
El panel_for(const motion::NoticeContent& content) {
    if (const auto* obs = std::get_if<motion::notice_content::ObsStatus>(&content)) {
        if (const auto* done = std::get_if<core::obs_status::Done>(&obs->status)) {
            return done_panel(done->outcome);
        }
        if (const auto* muted = std::get_if<core::obs_status::Muted>(&obs->status)) {
            return muted_panel(muted->outcome);
        }
        if (const auto* failed = std::get_if<core::obs_status::Failed>(&obs->status)) {
            return failed_panel(failed->error);
        }
    }
    // Any other content or status becomes an element without height, since the caller needs an
    // element in every case.
    return El(ui::Space(ui::Length::shrink(), ui::Length::fixed(0)));
}

}  // namespace

namespace detail {

std::string source_outcome_text(const core::ObsSetupOutcome& outcome) {
    const std::string source = quoted(outcome.source_name);
    const std::string scene = quoted(outcome.scene_name);
    switch (outcome.source_outcome) {
        case obs::SourceOutcome::Created:
            return "Added " + source + " to the scene " + scene + ".";
        case obs::SourceOutcome::AddedExisting:
            return "Added your existing " + source + " to the scene " + scene + ".";
        case obs::SourceOutcome::AlreadyInScene:
            return source + " is already in the scene " + scene + ". Nothing to change.";
    }
    // Reached only when the value is none of the enumerators; the Created wording keeps the
    // callout from being empty. Without a default case, compilers can point out an enumerator the
    // switch misses.
    return "Added " + source + " to the scene " + scene + ".";
}

}  // namespace detail

// Takes one panel per call off the front of the caller's span. With the notices other, ObsDone,
// other, ObsFailed, the first call returns the ObsDone panel and leaves two, the second returns
// the ObsFailed panel and leaves none, and the third returns nothing. The notices themselves must
// stay alive between the calls.
std::optional<ResultPanel> obs_setup_result_view(std::span<const motion::NoticeView>& entries) {
    while (!entries.empty()) {
        const motion::NoticeView& entry = entries.front();
        // Narrowing the view leaves the notices untouched, so the reference above stays valid. It
        // happens before the test so that skipped notices count as consumed too and the loop can
        // end.
        entries = entries.subspan(1);
        if (is_obs_notice(entry.key)) {
            return ResultPanel{.element = panel_for(entry.content),
                               .scale = entry.scale,
                               .reveal = entry.reveal,
                               .leaving = entry.leaving};
        }
    }
    return std::nullopt;
}

}  // namespace qm::screens
