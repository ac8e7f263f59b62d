/*
 * Builds the main window's element tree from the core state and the view data. The window's width
 * is first turned into one set of sizes and flags, which the sidebar, header and page then share.
 * Sidebar and main area form a row, and that row is wrapped in turn by the effect drawer, the
 * optional debug panel and the removal, update and sign-in layers. Each wrap takes the tree built
 * so far, so the order of the calls is the stacking order. The code keeps no state between calls:
 * what moves is read from the motion data, and presses leave as messages.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <quillmarsh/components/dot_grid.hpp>
#include <quillmarsh/components/vertical_label.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/toast.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/screens/effects/effect_drawer.hpp>
#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/ui/core/drawing.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "main_window/dialogs.hpp"
#include "main_window/header.hpp"
#include "main_window/pages.hpp"
#include "main_window/view_parts.hpp"

namespace qm::screens {

using namespace detail;

namespace {

constexpr float kCompactBelow = 896;
// Compared with the content width, while kCompactBelow is compared with the whole window's. With
// the 96 px sidebar, narrow therefore starts below a window width of 1196: at 1150 the content
// gets 1054 px, which is narrow but not compact.
constexpr float kNarrowBelow = 1100;
constexpr std::chrono::seconds kToastDelay{5};

struct NavItem {
    std::string_view label;
    ds::Icon icon;
    core::Page page;
};
constexpr NavItem kNavItems[] = {{"Effects", ds::Icon::Bolt, core::Page::Effects},
                                 {"Settings", ds::Icon::Settings, core::Page::Settings},
                                 {"Help", ds::Icon::Help, core::Page::Help}};

// The sidebar item the page belongs to; none on the stream overlay page.
std::optional<core::Page> section_of(core::Page page) {
    // There is no default case, so a compiler that checks enum switches can point at a page added
    // later. Until it is listed here, such a page would light no sidebar item.
    switch (page) {
        case core::Page::Effects:
            return core::Page::Effects;
        case core::Page::Help:
            return core::Page::Help;
        // These two pages have no item of their own in kNavItems, so Settings stays lit while one
        // of them is open.
        case core::Page::Settings:
        case core::Page::TwitchExtension:
        case core::Page::GoLiveWithObs:
            return core::Page::Settings;
        case core::Page::StreamOverlay:
            break;
    }
    return std::nullopt;
}

ui::ContainerStyle rail_item_style(bool selected, ui::ButtonStatus status) {
    constexpr ds::Rgba8 white = ds::rgb(0xFFFFFF);
    // Selection is tested before the button status, so the current page's item looks the same
    // whether or not the pointer is on it.
    if (selected) {
        return {.background = white,
                .text_color = ds::kInk,
                .border = {ds::kInk, 3},
                .radius = ui::Radius::all(16),
                .shadow = ui::HardShadow{ds::kInk, {3, 3}}};
    }
    const bool touched = status == ui::ButtonStatus::Hovered || status == ui::ButtonStatus::Pressed;
    // An untouched item leaves its background unset instead of painting one, so the sidebar's fill
    // shows; a touched one gets white at about half opacity (128 of 255).
    return {.background = touched ? std::optional(ds::rgba(0xFFFFFF, 128)) : std::nullopt,
            .text_color = ds::kInk,
            .radius = ui::Radius::all(16)};
}

El nav_item(const NavItem& item, bool selected, float width) {
    // One message serves both the button press and the focus ring's key handler, so pointer and
    // keyboard navigate alike. It is needed twice, which is why on_press gets a copy and not a
    // move.
    Msg go = to_core(core::msg::Navigate{.page = item.page});
    El content =
        ui::Container<Msg>(ui::Column<Msg>{}
                               .spacing(3)
                               .align(ui::Alignment::Center)
                               .push(ds::icon_text({.size_px = 22, .icon = item.icon}))
                               .push(styled_text(std::string(item.label), ds::TextStyle::RailLabel,
                                                 kExtraBold, Role::Inherited)))
            .center_x(ui::Length::fill())
            .center_y(ui::Length::fill());
    // The button's own focus ring is switched off because the FocusRing around it draws that
    // state. The 16 passed there matches the corner radius in rail_item_style, so change the two
    // together.
    El button = ui::Button<Msg>(std::move(content))
                    .on_press(go)
                    .width(ui::Length::fixed(width))
                    .height(ui::Length::fixed(64))
                    .padding({})
                    .focus_ring(false)
                    .style([selected](const ui::Style&, ui::ButtonStatus status) {
                        return rail_item_style(selected, status);
                    });
    return ds::FocusRing<Msg>(ds::a11y_id(item.label), std::move(button),
                              ds::focus_ring_key_handler(go), 16);
}

El sidebar(core::Page page, const WindowLayout& layout) {
    // Empty on the stream overlay page. An empty optional equals no page, so the comparison in the
    // loop below then selects no item.
    const std::optional<core::Page> section = section_of(page);
    ui::Column<Msg> column;
    // The builder calls consume the column, so every step assigns the result back. Without the
    // assignment the next push would work on a moved-from column.
    column = rebuilt(std::move(column)
                         .spacing(14)
                         .align(ui::Alignment::Center)
                         .width(ui::Length::fill())
                         .height(ui::Length::fill())
                         .push(ui::Container(ds::mascot_image({.size = layout.mascot_size,
                                                               .tilt = -7,
                                                               .kind = ds::kPlainVoiceMascot}))
                                   .padding({.bottom = 12})));
    for (const NavItem& item : kNavItems) {
        column = rebuilt(
            std::move(column).push(nav_item(item, section == item.page, layout.item_width)));
    }
    // The spacer takes the height left under the items and so holds the vertical label at the
    // bottom of the sidebar.
    column = rebuilt(std::move(column)
                         .push(ui::Space::with_height(ui::Length::fill()))
                         .push(ui::Container(components::vertical_label("QUILLMARSH"))
                                   .id(ds::a11y_id("QUILLMARSH"))
                                   .padding({.bottom = 22})));
    // Fill and rule must add up to the sidebar width: 96 gives 93 + 3, and the compact 72 gives 69
    // + 3. A wider rule needs the same amount taken off here.
    El fill = ui::Container<Msg>(std::move(column))
                  .width(ui::Length::fixed(layout.sidebar_width - 3))
                  .height(ui::Length::fill())
                  .padding({.top = 18, .bottom = 18})
                  .style([](const ui::Style& s) { return ds::sidebar_fill_style(theme_of(s)); });
    El rule = ui::Container(ui::Space(ui::Length::fixed(3), ui::Length::fill()))
                  .width(ui::Length::fixed(3))
                  .height(ui::Length::fill())
                  .style([](const ui::Style& s) { return ds::sidebar_rule_style(theme_of(s)); });
    return El(ui::Row<Msg>{}
                  .width(ui::Length::fixed(layout.sidebar_width))
                  .height(ui::Length::fill())
                  .push(std::move(fill))
                  .push(std::move(rule)));
}

El toast_box(El toast) {
    return ui::Container<Msg>(std::move(toast))
        .padding({.top = 5, .right = 9, .bottom = 5, .left = 9})
        .center_x(ui::Length::fill());
}

// Builds both the toast on show and the one on its way out. The leaving one gets no delay and is
// marked inert, so it neither waits out the five seconds again nor acts as a live notification;
// its scale comes from its own spring.
El one_toast(std::string text, float scale, bool leaving) {
    ds::ToastSpec<Msg> spec;
    spec.text = std::move(text);
    spec.a11y_label = "Notification";
    spec.dismiss.emplace(view_msg::DismissToast{});
    spec.delay = leaving ? std::chrono::nanoseconds{0} : std::chrono::nanoseconds{kToastDelay};
    spec.scale = scale;
    spec.inert = leaving;
    spec.tone = 2;
    return toast_box(ds::toast<Msg>(std::move(spec)));
}

// Shows the front of the queue; later toasts wait until it is removed. A toast's text doubles as
// its key in the motion state, so two toasts with equal text count as the same one here.
El toast_layer(const ViewData& data) {
    std::optional<El> current;
    std::optional<El> leaving;
    if (!data.toasts.empty()) {
        // The spring's position applies to this toast only if the motion state is keyed to it.
        // Otherwise it may still describe another toast, so this one is drawn at full scale.
        const bool animated = data.motion.toast_key == data.toasts.front();
        current =
            one_toast(data.toasts.front(), animated ? data.motion.toast.position : 1.0f, false);
    }
    if (data.motion.leaving_toast_key) {
        leaving =
            one_toast(*data.motion.leaving_toast_key, data.motion.leaving_toast.position, true);
    }
    // During a handover both exist. The leaving toast is pushed last and so shrinks away on top of
    // its successor.
    if (current && leaving) {
        return El(ui::Stack<Msg>{}.push(std::move(*current)).push(std::move(*leaving)));
    }
    if (current) {
        return std::move(*current);
    }
    if (leaving) {
        return std::move(*leaving);
    }
    // With nothing to show, a space of zero height takes the toast's place, so the column in
    // main_area has two children either way and the page loses no height.
    return El(ui::Space(ui::Length::fill(), ui::Length::fixed(0)));
}

// One decimal, whatever the process's locale (Qt sets the user's).
std::string one_decimal(float value) {
    // llround has no defined result for NaN or infinity, so these are spelled out first.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
    }
    // Rounding to whole tenths before splitting lets the carry reach the integer part: 9.96
    // becomes 100 tenths and prints "10.0". The sign is read from the rounded count, so -0.04
    // prints "0.0", while -0.4 keeps the minus that its integer part, zero, could not carry.
    const long long tenths = std::llround(static_cast<double>(value) * 10.0);
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

El debug_overlay(const DebugStats& stats) {
    const auto line = [](std::string text) {
        return sized_text(std::move(text), Step::Body12, kRegular, Role::Subtle);
    };
    El column =
        ui::Column<Msg>{}
            .spacing(4)
            .push(
                ds::text_element("Audio debug", {.font = {.family = std::string(ds::kDisplayFamily),
                                                          .weight = ui::FontWeight::Semibold},
                                                 .size_px = 14,
                                                 .line_height = 1.5f,
                                                 .color = ds::text_color}))
            .push(line("Input fill: " + std::to_string(stats.input_fill_frames) + " frames"))
            .push(line("Preview fill: " + std::to_string(stats.preview_fill_frames) + " frames"))
            .push(line("Xruns: input " + std::to_string(stats.input_xruns) + ", main " +
                       std::to_string(stats.main_xruns) + ", preview " +
                       std::to_string(stats.preview_xruns)))
            .push(line("Drift: input " + one_decimal(stats.input_drift_ppm) + " ppm, preview " +
                       one_decimal(stats.preview_drift_ppm) + " ppm"))
            .push(line("Events dropped: " + std::to_string(stats.events_dropped)));
    El card = ds::accent_card<Msg>({.width = ui::Length::fixed(280),
                                    .content = std::move(column),
                                    .kind = ds::ControlKind::Outline,
                                    .accent = ds::Accent::Neutral});
    // The container fills the window so that the two alignments can place the 280 px card in the
    // top corner at the row's end.
    return ui::Container<Msg>(std::move(card))
        .padding(ui::Padding::all(16))
        .width(ui::Length::fill())
        .height(ui::Length::fill())
        .align_x(ui::Alignment::End)
        .align_y(ui::Alignment::Start);
}

El main_area(const core::CoreState& core, const ViewData& data, const WindowLayout& layout) {
    // page_content is given the pane's full width, before the 22 and 24 px side padding is taken
    // off. The header sits inside the scroller and moves with the page.
    El page =
        ui::Container<Msg>(ui::Column<Msg>{}
                               .push(header_view(core, data, layout.narrow))
                               .push(page_content(core, data, layout.content_width, layout.narrow)))
            .padding({.top = 16, .right = 24, .bottom = 18, .left = 22})
            .width(ui::Length::fill());
    El scroller = ui::Scrollable<Msg>(std::move(page))
                      .id(ds::a11y_id("Page"))
                      .width(ui::Length::fill())
                      .height(ui::Length::fill());
    // The toast is a sibling of the scroller, not part of it, so it stays at the bottom while the
    // page scrolls. A visible toast takes its height from the scroller instead of covering the
    // page.
    El column = ui::Column<Msg>{}
                    .width(ui::Length::fill())
                    .height(ui::Length::fill())
                    .push(std::move(scroller))
                    .push(toast_layer(data));
    // The page background: the window's colour with its dot grid.
    El background = ui::Canvas(std::make_shared<components::DotGridProgram>())
                        .width(ui::Length::fill())
                        .height(ui::Length::fill());
    // The background has to be pushed first: later children of a stack are drawn over earlier
    // ones.
    return El(ui::Stack<Msg>{}
                  .width(ui::Length::fixed(layout.content_width))
                  .height(ui::Length::fill())
                  .push(std::move(background))
                  .push(std::move(column)));
}

}  // namespace

// The fields build on each other, so their order matters: compact sets the sidebar width, which
// sets item and content width, which sets narrow. A width of 800 gives compact, sidebar 72, items
// 64, content 728 and narrow; 1280 gives sidebar 96, items 76 (88 capped), content 1184 and not
// narrow.
WindowLayout window_layout(float window_width) {
    WindowLayout layout;
    layout.compact = window_width < kCompactBelow;
    layout.sidebar_width = layout.compact ? 72 : 96;
    layout.mascot_size = layout.compact ? 60 : 68;
    layout.item_width = std::min(layout.sidebar_width - 8, 76.0f);
    // A window slimmer than its sidebar would give a negative width, so the content stops at zero.
    layout.content_width = std::max(window_width - layout.sidebar_width, 0.0f);
    layout.narrow = layout.content_width < kNarrowBelow;
    return layout;
}

ui::ElementOf<ViewMessage> app_view(const core::CoreState& core, const ViewData& data, float width,
                                    float height) {
    const WindowLayout layout = window_layout(width);
    El base = ui::Row<Msg>{}
                  .width(ui::Length::fill())
                  .height(ui::Length::fill())
                  .push(sidebar(core.page, layout))
                  .push(main_area(core, data, layout));
    // The drawer speaks its own message type; the callback turns each message into a core one. The
    // sample rate is passed on only when the latency data is marked valid, so an unset number does
    // not reach the drawer as a real rate.
    base = effect_drawer<Msg>(
        std::move(base), core,
        ShellView{.motion = data.motion,
                  .output_sample_rate_hz = data.latency.valid
                                               ? std::optional<float>(data.latency.sample_rate)
                                               : std::nullopt},
        height, [](EffectsMessage m) { return to_core(to_core_message(std::move(m))); });
    // Added after the drawer and before the dialogs, so the panel lies over the first and under
    // the others.
    if (data.debug_overlay) {
        base = El(ui::Stack<Msg>{}
                      .width(ui::Length::fill())
                      .height(ui::Length::fill())
                      .push(std::move(base))
                      .push(debug_overlay(data.debug_stats)));
    }
    // Later layers cover earlier ones. Sign-in must stay last, or an update or removal dialog
    // would lie above it.
    base = remove_effect_layer(std::move(base), core, data.motion);
    base = update_dialog_layer(std::move(base), core, data.motion);
    return sign_in_layer(std::move(base), core);
}

}  // namespace qm::screens
