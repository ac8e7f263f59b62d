// The go-live page, top to bottom: the header, the system and app pickers, the automatic set-up
// card (OBS Studio only), the manual guide and the cards on other apps and on monitoring.
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "go_live/go_live_parts.hpp"

namespace qm::screens {

using namespace detail;

namespace {

El header() {
    return El(ui::Column<Msg>{}
                  .spacing(6)
                  .push(heading_text("Go live with QuillMarsh"))
                  .push(lead_text("Your streaming app captures QuillMarsh's own audio, so viewers "
                                  "hear every effect. No virtual cable needed.")));
}

// The enum's number serves twice: as the option's value, which the track compares with the current
// guide system, and as the choice in the message. Both must come from the same cast, or the option
// pressed would not be the one shown as selected afterwards.
ChoiceOption os_option(std::string label, core::ObsGuideOs os) {
    const auto value = static_cast<std::uint8_t>(os);
    return {.label = std::move(label),
            .value = value,
            .message = to_core(core::msg::SelectGuideOs{.choice = value})};
}

// Works like os_option, but its number stands for an app, so it belongs in the track that is
// compared with guide_app.
ChoiceOption app_option(std::string label, core::ObsGuideApp app) {
    const auto value = static_cast<std::uint8_t>(app);
    return {.label = std::move(label),
            .value = value,
            .message = to_core(core::msg::SelectGuideApp{.choice = value})};
}

// Reads the current choices from the core and stores none itself. The tracks share the row 2 to 3:
// in a row 1016 px wide the gap of 16 leaves 1000, so the systems get 400 and the apps, with their
// longer names, 600.
El pickers(const core::CoreState& core) {
    std::vector<ChoiceOption> systems;
    systems.push_back(os_option("Windows", core::ObsGuideOs::Windows));
    systems.push_back(os_option("macOS", core::ObsGuideOs::MacOs));
    std::vector<ChoiceOption> apps;
    apps.push_back(app_option("OBS Studio", core::ObsGuideApp::ObsStudio));
    apps.push_back(app_option("Streamlabs Desktop", core::ObsGuideApp::StreamlabsDesktop));
    return El(ui::Row<Msg>{}
                  .spacing(16)
                  .push(ui::Container<Msg>(choice_track("Operating system", std::move(systems),
                                                        static_cast<std::uint8_t>(core.guide_os)))
                            .width(ui::Length::fill_portion(2)))
                  .push(ui::Container<Msg>(choice_track("Streaming app", std::move(apps),
                                                        static_cast<std::uint8_t>(core.guide_app)))
                            .width(ui::Length::fill_portion(3))));
}

El help_link(std::string label, core::HelpLink link) {
    // The copy has to be made before the label is moved: the initialisers below run in order, so
    // the accessibility label would otherwise be read from a moved-from string.
    std::string a11y = label;
    return help_link_button({.label = std::move(label),
                             .a11y_label = std::move(a11y),
                             .message = to_core(core::msg::OpenHelpLink{.link = link})});
}

// Shown whatever system and app are chosen, so its text and links name a cable for both macOS and
// Windows.
El other_apps_card() {
    return page_card(El(
        ui::Column<Msg>{}
            .spacing(8)
            .push(icon_heading(ds::Icon::AlertCircle, "Discord, Zoom and games"))
            .push(lead_text(
                "This setup sends your effects to your stream only. Discord, Zoom and in-game "
                "voice chat can only pick a microphone, and QuillMarsh is not one. If you need "
                "your effects there, install a virtual audio cable yourself (BlackHole on macOS, "
                "VB-CABLE on Windows), choose it as QuillMarsh's Main Audio Output and pick it as "
                "the microphone in that app. QuillMarsh does not install or bundle them."))
            .push(ui::Row<Msg>{}
                      .spacing(16)
                      .push(help_link("BlackHole (macOS)", core::HelpLink::BlackHole))
                      .push(help_link("VB-CABLE (Windows)", core::HelpLink::VbCable)))));
}

El monitoring_card() {
    return page_card(
        El(ui::Column<Msg>{}
               .spacing(8)
               .push(icon_heading(ds::Icon::Headphones, "Hearing yourself"))
               .push(lead_text(
                   "OBS captures exactly what QuillMarsh plays, so muting QuillMarsh or turning "
                   "it down mutes your stream too. Wear headphones so your microphone does not "
                   "pick up the effects from your speakers. To check how you sound, use OBS audio "
                   "monitoring on the QuillMarsh source (Monitor and Output) instead."))));
}

}  // namespace

// Builds the whole page from the state passed in. Only the set-up card needs the motion state, for
// its animated result panels.
ui::ElementOf<ViewMessage> obs_setup_view(const core::CoreState& core,
                                          const motion::MotionState& motion) {
    auto column =
        ui::Column<Msg>{}.spacing(20).width(ui::Length::fill()).push(header()).push(pickers(core));
    // The automatic set-up talks to OBS's WebSocket server, so it is offered for OBS Studio alone.
    // Its result panels and progress line sit inside that card and leave the page with it when the
    // other app is picked.
    if (core.guide_app == core::ObsGuideApp::ObsStudio) {
        column = rebuilt(std::move(column).push(setup_card(core, motion)));
    }
    // The guide card comes right after the set-up card because its heading for OBS Studio, "Or set
    // it up by hand", refers to the card above it.
    return El(
        std::move(column).push(guide_card(core)).push(other_apps_card()).push(monitoring_card()));
}

}  // namespace qm::screens
