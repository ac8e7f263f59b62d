// The automatic set-up card: what it does and where OBS keeps its WebSocket settings, the
// Host/Port/Password form, "Set Up OBS For Me", the result panels and the progress line.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "go_live/go_live_parts.hpp"

namespace qm::screens::detail {

namespace {

// The arguments of one form field. The label is the visible caption, while a11y_label names the
// input itself, as in "Host" and "OBS host".
struct FieldSpec {
    std::string label;
    float width = 0;
    std::string value;
    std::string placeholder;
    std::string a11y_label;
    bool secure = false;
    std::function<Msg(std::string)> on_input;
};

// Stacks the caption over the input in a column of fixed width. Each field submits with the same
// message that the set-up button sends.
El form_field(FieldSpec field) {
    El input = text_field<Msg>({.placeholder = std::move(field.placeholder),
                                .value = std::move(field.value),
                                .label = std::move(field.a11y_label),
                                .on_submit = to_core(core::msg::StartObsSetup{}),
                                .on_input = std::move(field.on_input),
                                .secure = field.secure});
    return El(ui::Column<Msg>{}
                  .spacing(4)
                  .width(ui::Length::fixed(field.width))
                  .push(sized_text(std::move(field.label), Step::Body12, kSemiBold, Role::Subtle))
                  .push(std::move(input)));
}

// Fills the form from the core and keeps no text itself: an edit goes out as a message, and the
// next build reads the text back. An edit the core did not store would vanish from its field.
El address_form(const core::CoreState& core) {
    // Typed text wins over the saved host even when it is empty. Testing for presence rather than
    // emptiness lets a user clear the field without the saved host coming straight back.
    const std::string host =
        core.obs_host_text ? *core.obs_host_text : core.settings.streaming.obs_host;
    // The field shows only what was typed here: the saved password never leaves the keychain.
    const std::string password =
        core.obs_password_text ? std::string(core.obs_password_text->expose()) : std::string();
    return El(ui::Row<Msg>{}
                  .spacing(12)
                  .push(form_field({.label = "Host",
                                    .width = 220,
                                    .value = host,
                                    .placeholder = "localhost",
                                    .a11y_label = "OBS host",
                                    .on_input =
                                        [](std::string text) {
                                            return to_core(
                                                core::msg::ObsHostEdited{.text = std::move(text)});
                                        }}))
                  .push(form_field({.label = "Port",
                                    .width = 96,
                                    .value = core::obs_port_field_text(core),
                                    .placeholder = "4455",
                                    .a11y_label = "OBS port",
                                    .on_input =
                                        [](std::string text) {
                                            // The port travels as typed, without being parsed
                                            // here; set_up_button asks whether the address as a
                                            // whole can be used.
                                            return to_core(
                                                core::msg::ObsPortEdited{.text = std::move(text)});
                                        }}))
                  .push(form_field({.label = "Password",
                                    .width = 220,
                                    .value = password,
                                    .placeholder = "Saved password",
                                    .a11y_label = "OBS password",
                                    .secure = true,
                                    .on_input = [](std::string text) {
                                        // The text is wrapped as a secret before it enters the
                                        // message, so the message does not carry it as a plain
                                        // string.
                                        return to_core(core::msg::ObsPasswordEdited{
                                            .text = SecretString(std::move(text))});
                                    }})));
}

El set_up_button(const core::CoreState& core) {
    auto spec = ds::ButtonSpec<Msg>::make("Set Up OBS For Me", "Set Up OBS For Me");
    // The message is set only when no job is running and the form yields an address. Otherwise it
    // stays unset and a press has nothing to send, so this button cannot start a second job over a
    // running one.
    if (!core::obs_job_running(core.obs_setup) && core::obs_address(core)) {
        spec.message = to_core(core::msg::StartObsSetup{});
    }
    spec.icon = static_cast<std::uint8_t>(ds::Icon::Bolt);
    return ds::button(std::move(spec));
}

// Only the two statuses with work under way give a text. The result also tells the caller whether
// a line follows the panels, which affects their spacing.
std::optional<std::string> progress_text(const core::ObsSetupStatus& status) {
    if (std::holds_alternative<core::obs_status::Running>(status)) {
        return "Connecting to OBS…";
    }
    if (std::holds_alternative<core::obs_status::Muting>(status)) {
        return "Muting your microphone sources…";
    }
    return std::nullopt;
}

// Joins two sources: the panels come from the animated notices, the progress line from the core's
// current status. A panel that is still leaving can therefore stand above the line of a new job.
El results_and_progress(const core::CoreState& core, const motion::MotionState& motion) {
    const std::vector<motion::NoticeView> entries = motion::animate_notice_entries(motion, core);
    // The span points into entries, which must outlive the loop below. Each call shortens the
    // span, and that is what ends the loop.
    std::span<const motion::NoticeView> rest(entries);
    // Panels are collected first because the spacing below has to know which one is last.
    std::vector<ResultPanel> panels;
    while (std::optional<ResultPanel> panel = obs_setup_result_view(rest)) {
        panels.push_back(std::move(*panel));
    }
    const std::optional<std::string> progress = progress_text(core.obs_setup);

    ui::Column<Msg> column;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        ResultPanel& panel = panels[i];
        // Only the last item shown goes without a gap of 8 px below it. Two panels get 8 and 0
        // when there is no progress line, and 8 and 8 when there is one.
        const bool last_item = i + 1 == panels.size() && !progress;
        // The gap is padding inside the collapsing element rather than spacing of the column, so
        // it closes along with the panel.
        El spaced = ui::Container<Msg>(std::move(panel.element))
                        .width(ui::Length::fill())
                        .padding({.bottom = last_item ? 0.0f : 8.0f});
        column = rebuilt(std::move(column).push(ds::transformed_element<Msg>(
            ds::Motion{
                .mode = ds::MotionMode::Collapse, .fraction = panel.reveal, .scale = panel.scale},
            std::move(spaced), panel.leaving)));
    }
    // The container with the result id is built even without panels, so the id is there in every
    // state. The progress line goes below it, outside that id.
    auto block = ui::Column<Msg>{}
                     .width(ui::Length::fill())
                     .push(ui::Container<Msg>(El(std::move(column).width(ui::Length::fill())))
                               .id(ds::a11y_id("Setup result"))
                               .width(ui::Length::fill()));
    if (progress) {
        block = rebuilt(std::move(block).push(busy_row(*progress)));
    }
    return El(std::move(block));
}

}  // namespace

// The texts above the form are fixed. The core feeds the form, the button and the progress line,
// while the motion state is passed on for the result panels alone.
El setup_card(const core::CoreState& core, const motion::MotionState& motion) {
    return page_card(El(
        ui::Column<Msg>{}
            .spacing(12)
            .push(heading_text("Set up OBS for me"))
            .push(lead_text("QuillMarsh adds the capture source to your current OBS scene through "
                            "OBS's WebSocket server (OBS 28 or newer). Running it again changes "
                            "nothing."))
            .push(ui::Row<Msg>{}
                      .spacing(6)
                      .push(note_text("Where to find it:"))
                      .push(sized_text("Tools > WebSocket Server Settings", Step::Body12, kBold,
                                       Role::Subtle)))
            .push(sized_text("Tick Enable WebSocket server. If Enable Authentication is on, click "
                             "Show Connect Info and paste the password here: QuillMarsh keeps it "
                             "in your keychain.",
                             Step::Body12, kRegular, Role::Muted))
            .push(address_form(core))
            .push(set_up_button(core))
            .push(results_and_progress(core, motion))));
}

}  // namespace qm::screens::detail
