/*
 * Draws the window header: the page title, a microphone card with level meter and mute button, and
 * an identity card with avatar and connection state, followed by breadcrumbs on nested pages.
 * header_view assembles these from the core state and view data, and the narrow flag passed down
 * to the cards selects shorter variants. The level arithmetic is kept apart from the drawing, so
 * that mic_meter_face reports the same lit counts as the meter draws. Presses are sent as core
 * messages, and the new state appears when the header is next built.
 */
#include "main_window/header.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <quillmarsh/components/avatar.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/panel_styles.hpp>
#include <quillmarsh/design-system/screen_styles.hpp>
#include <quillmarsh/design-system/tag.hpp>
#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/screens/main_window/update_action.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::screens::detail {

namespace {

// Bottom of the meter scale, whose top is 0 dB. It also serves as the level when there is no meter
// reading. It must stay negative, since lit_segments divides by its negation.
constexpr float kMeterFloorDb = -60.0f;
// Both counts are read by the drawn meter and by mic_meter_face, so change them here and nowhere
// else.
constexpr std::uint32_t kNarrowMeterSegments = 10;
constexpr std::uint32_t kWideMeterSegments = 16;
// These three are the same in light and dark themes, unlike the colours taken from the palette.
constexpr ds::Rgba8 kPink = ds::rgb(0xFF4FA0);
constexpr ds::Rgba8 kGreen = ds::rgb(0x7BC41A);
constexpr ds::Rgba8 kLime = ds::rgb(0xB6F23A);

// The look of the header's two cards: surface, text colour, a 3-px ink border, radius 16.
ui::ContainerStyle header_card_style(const ui::Style& s) {
    const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
    return {.background = p.surface,
            .text_color = p.text,
            .border = {p.ink, 3},
            .radius = ui::Radius::all(16)};
}

// The last argument is the corner radius of the shadow and has to match the radius in
// header_card_style, or the shadow would not follow the card's corners.
El header_card(El content, ui::Padding padding, std::string_view a11y) {
    return ds::ShadowBox<Msg>(
        ui::Container<Msg>(std::move(content))
            .id(ds::a11y_id(a11y))
            .padding(padding)
            .style(header_card_style),
        [](ds::UiTheme t) { return ds::Palette::for_theme(t.dark).ink; }, ds::ShadowOffset{3, 3},
        16);
}

// The argument is ignored: the tag is lime with ink text in either case.
ds::TagPaint tagline_paint(bool) {
    return {.fill = kLime, .text = ds::kInk};
}

// The title's id is fixed and does not depend on the page, so it can be found by the same id
// everywhere.
El title_row(core::Page page, bool narrow) {
    const PageTitle t = page_title(page);
    ui::Row<Msg> row;
    row = rebuilt(std::move(row)
                      .spacing(narrow ? 10 : 14)
                      .height(ui::Length::fixed(58))
                      .align(ui::Alignment::Center)
                      .push(ui::Container(styled_text(std::string(t.title),
                                                      narrow ? ds::TextStyle::PageTitleCompact
                                                             : ds::TextStyle::PageTitle,
                                                      kExtraBold, Role::Text))
                                .id(ds::a11y_id("Page title"))));
    if (t.tagline) {
        // A radius of 999 is far more than half the tag's height, which gives it fully round ends.
        row = rebuilt(std::move(row).push(ds::tag(ds::Tag{.label = std::string(*t.tagline),
                                                          .a11y_label = std::string(*t.tagline),
                                                          .degrees = 5,
                                                          .paint = tagline_paint,
                                                          .text = ds::TextStyle::Tag,
                                                          .padding = {10, 3},
                                                          .radius = 999,
                                                          .outline = 2.5f,
                                                          .shadow = ds::HardShadow{2, 2}})));
    }
    // The stretching space takes the leftover width, which pushes the microphone and identity
    // cards in header_view to the right.
    return El(std::move(row).push(ui::Space::with_width(ui::Length::fill())));
}

// Every entry but the last is a link, and the last is plain text for the current position. Three
// entries give two links, two chevrons and one text.
El breadcrumbs(const std::vector<core::PageCrumb>& trail) {
    ui::Row<Msg> row;
    row = rebuilt(std::move(row).spacing(8).align(ui::Alignment::Center));
    // No colour is set here. The links leave it to their button style, and the last entry sets its
    // own on a copy.
    const ds::TextLook crumb_look{
        .font = {.family = std::string(ds::kBodyFamily), .weight = ui::FontWeight::Bold},
        .size_px = 24,
        .line_height = 1.3f};
    for (std::size_t i = 0; i < trail.size(); ++i) {
        const core::PageCrumb& crumb = trail[i];
        if (i > 0) {
            row = rebuilt(std::move(row).push(
                ds::icon_text({.size_px = 15,
                               .color = ds::Palette::for_theme(false).text_subtle,
                               .icon = ds::Icon::ChevronRight})));
        }
        const std::string label(crumb.label);
        if (i + 1 == trail.size()) {
            ds::TextLook last = crumb_look;
            last.color = ds::text_color;
            row = rebuilt(std::move(row).push(ds::text_element(label, last)));
            continue;
        }
        // Handed to both the button and the key handler of the focus ring, so pointer and keyboard
        // lead to the same page.
        Msg go = to_core(core::msg::Navigate{.page = crumb.page});
        // The button's own focus ring is turned off because the FocusRing wrapped around it below
        // draws one.
        El link = ui::Button<Msg>(ds::text_element(label, crumb_look))
                      .on_press(go)
                      .padding({})
                      .focus_ring(false)
                      .style([](const ui::Style& s, ui::ButtonStatus status) {
                          return ds::blue_link_button_style(theme_of(s), status);
                      });
        row = rebuilt(std::move(row).push(ds::FocusRing<Msg>(ds::a11y_id(label), std::move(link),
                                                             ds::focus_ring_key_handler(go), 2)));
    }
    return El(std::move(row));
}

El mic_meter(const ViewData& data, bool recent_signal, bool narrow) {
    const std::uint32_t count = narrow ? kNarrowMeterSegments : kWideMeterSegments;
    // The number of lit segments is settled once, before the loop; each segment then compares its
    // own index with it when styled.
    const std::uint32_t lit = lit_segments(meter_level_db(data), count);
    ui::Row<Msg> segments;
    segments = rebuilt(std::move(segments).spacing(3));
    for (std::uint32_t i = 0; i < count; ++i) {
        // The style function runs after this loop has finished, so it captures the index and
        // counts by value. A reference to i would dangle.
        segments = rebuilt(std::move(segments).push(
            ui::Container(ui::Space(ui::Length::fixed(6), ui::Length::fixed(18)))
                .width(ui::Length::fixed(6))
                .height(ui::Length::fixed(18))
                .style([i, lit, count, recent_signal](const ui::Style& s) {
                    return ds::mic_meter_segment_style(theme_of(s), i, lit, count, recent_signal);
                })));
    }
    // Each segment takes 6 px plus a 3 px gap, hence 9 px per segment. With 10 segments the bars
    // and gaps need 87 px, the side padding adds 8, and the width comes to 99, which leaves 4 px
    // to spare. With 16 it is 153. A change to segment size or spacing needs a matching change
    // here.
    return ui::Container<Msg>(std::move(segments))
        .id(ds::a11y_id("Mic level"))
        .width(ui::Length::fixed(9.0f * static_cast<float>(count) + 9.0f))
        .height(ui::Length::fixed(30))
        .padding({.top = 0, .right = 4, .bottom = 0, .left = 4})
        .align_x(ui::Alignment::Start)
        .align_y(ui::Alignment::Center)
        .style([](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            return ui::ContainerStyle{
                .background = p.surface, .border = {p.ink, 2}, .radius = ui::Radius::all(8)};
        });
}

// The narrow form keeps only the icon. The accessible name stays "Mute mic" in both states, while
// the visible word switches to "Muted".
El mute_toggle(bool muted, bool narrow) {
    ui::Row<Msg> content;
    content = rebuilt(std::move(content)
                          .spacing(6)
                          .align(ui::Alignment::Center)
                          .push(ds::icon_text({.size_px = 18, .icon = ds::Icon::MicOff})));
    if (!narrow) {
        content = rebuilt(std::move(content).push(
            styled_text(muted ? "Muted" : "Mute mic", ds::TextStyle::Tag, kBold, Role::Inherited)));
    }
    // The message names the wanted state instead of asking for a flip, so sending it twice from
    // the same view has the same result as sending it once.
    Msg toggle = to_core(core::msg::ToggleMicMute{.muted = !muted});
    El button = ui::Button<Msg>(ui::Container<Msg>(std::move(content)).center_y(ui::Length::fill()))
                    .on_press(toggle)
                    .height(ui::Length::fixed(44))
                    .padding({.top = 0, .right = 12, .bottom = 0, .left = 12})
                    .focus_ring(false)
                    .style([muted](const ui::Style& s, ui::ButtonStatus status) {
                        return ds::mute_button_style(theme_of(s), muted, status);
                    });
    // The wrapper receives the same message as the button, whose own focus ring is off.
    return ds::pressable<Msg>(std::move(button),
                              static_cast<std::uint8_t>(ds::ControlKind::Outline), "Mute mic",
                              toggle, nullptr, 12);
}

// In the narrow layout the icon and the word are dropped, the meter has 10 segments instead of 16,
// and the mute button loses its text.
El mic_card(const core::CoreState& core, const ViewData& data, bool narrow) {
    ui::Row<Msg> row;
    row = rebuilt(std::move(row).spacing(10).align(ui::Alignment::Center));
    if (!narrow) {
        row = rebuilt(std::move(row)
                          .push(ds::icon_text({.size_px = 20, .icon = ds::Icon::Mic}))
                          .push(styled_text("Mic", ds::TextStyle::Tag, kBold, Role::Text)));
    }
    row = rebuilt(std::move(row)
                      .push(mic_meter(data, core.mic_signal_recent, narrow))
                      .push(mute_toggle(core.mic_muted, narrow)));
    return header_card(El(std::move(row)), {.top = 7, .right = 7, .bottom = 7, .left = 12}, "Mic");
}

// Only Connected counts as live. While connecting or closing the tag reads OFFLINE, and the
// connection row tells those states apart.
El live_tag(RealtimeLink link) {
    ui::Row<Msg> row;
    row = rebuilt(std::move(row).spacing(4).align(ui::Alignment::Center));
    const bool live = link == RealtimeLink::Connected;
    if (live) {
        row = rebuilt(std::move(row).push(round_dot(6, 0, [](ds::UiTheme) { return kPink; })));
    }
    ds::Label label{.text = live ? "LIVE" : "OFFLINE",
                    .color_style = 3,
                    .upper_case = true,
                    .weight = kBold,
                    .style = ds::TextStyle::Eyebrow};
    row = rebuilt(std::move(row).push(ds::label_text(std::move(label))));
    return ui::Container<Msg>(std::move(row))
        .id(ds::a11y_id("Live tag"))
        .padding({.top = 1, .right = 6, .bottom = 1, .left = 6})
        .style([](const ui::Style& s) {
            const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
            // Background and text are fixed, so the tag stays light on dark in both themes; only
            // the border follows the palette.
            return ui::ContainerStyle{.background = ds::kInk,
                                      .text_color = ds::rgb(0xFFFFFF),
                                      .border = {p.ink, 2},
                                      .radius = ui::Radius::all(6)};
        });
}

// Four states map to three colours: green when connected, crimson when closed, and yellow for the
// two transitional ones. The switch has no default, which lets a compiler warn when a new state is
// not handled.
ds::Rgba8 connection_dot(RealtimeLink link, ds::UiTheme theme) {
    switch (link) {
        case RealtimeLink::Connected:
            return kGreen;
        case RealtimeLink::Closed:
            return ds::control_colors(theme.dark, ds::Accent::Crimson, ds::ControlKind::Solid)
                .background;
        case RealtimeLink::Connecting:
        case RealtimeLink::Closing:
            break;
    }
    return ds::control_colors(theme.dark, ds::Accent::Yellow, ds::ControlKind::Solid).background;
}

// The id contains the state, as in "Connection Connected", so it changes with the link, unlike the
// fixed id of the live tag.
El connection_row(RealtimeLink link) {
    const std::string name(connection_name(link));
    return ui::Container<Msg>(
               ui::Row<Msg>{}
                   .spacing(4)
                   .align(ui::Alignment::Center)
                   .push(round_dot(8, 1.5f,
                                   [link](ds::UiTheme t) { return connection_dot(link, t); }))
                   .push(styled_text(name, ds::TextStyle::Meta, kBold, Role::Text)))
        .id(ds::a11y_id("Connection " + name));
}

El avatar_view(const core::CoreState& core, const ViewData& data) {
    // The picture, or the silhouette while there is none.
    components::AvatarProgram avatar;
    avatar.image = profile_picture_handle(data, core);
    // The label follows the state of the profile, not of the picture, so it can name the user
    // while the silhouette is still showing.
    avatar.a11y_label = avatar_label(core);
    avatar.shadow = ds::HardShadow{2, 2};
    avatar.size = 40;
    avatar.degrees = -5;
    avatar.outline = 2.5f;
    return components::avatar(std::move(avatar));
}

El identity_card(const core::CoreState& core, const ViewData& data, bool narrow) {
    // Lays the tag and the connection side by side for use under a display name. The lambda is
    // only called within this function, so capturing by reference is fine.
    auto status = [&](float spacing) {
        return ui::Row<Msg>{}
            .spacing(spacing)
            .align(ui::Alignment::Center)
            .push(live_tag(data.realtime))
            .push(connection_row(data.realtime));
    };
    // Called on the spot so that the two layouts can both be returned as one El.
    El block = [&]() -> El {
        // A profile may exist with an empty display name. It is then treated like a missing one,
        // and the tag and connection are stacked instead of leaving a blank line above them.
        const bool named = core.twitch_profile && !core.twitch_profile->display_name.empty();
        if (!narrow && named) {
            return ui::Column<Msg>{}
                .spacing(2)
                .push(styled_text(core.twitch_profile->display_name, ds::TextStyle::ControlTitle,
                                  kExtraBold, Role::Text))
                .push(status(6));
        }
        return ui::Column<Msg>{}
            .spacing(3)
            .push(live_tag(data.realtime))
            .push(connection_row(data.realtime));
    }();
    El row = ui::Row<Msg>{}
                 .spacing(10)
                 .align(ui::Alignment::Center)
                 .push(avatar_view(core, data))
                 .push(std::move(block));
    return header_card(std::move(row), {.top = 5, .right = 14, .bottom = 5, .left = 5}, "Identity");
}

}  // namespace

// The extension and OBS guide pages carry the Settings title. The return after the switch covers
// values outside the listed pages and matches the Effects entry.
PageTitle page_title(core::Page page) {
    switch (page) {
        case core::Page::Effects:
            return {"Effects", "your soundboard"};
        case core::Page::StreamOverlay:
            return {"Stream Overlay", std::nullopt};
        case core::Page::Help:
            return {"Help", "we got you"};
        case core::Page::Settings:
        case core::Page::TwitchExtension:
            return {"Settings", "make it yours"};
        case core::Page::GoLiveWithObs:
            return {"Settings", "go live"};
    }
    return {"Effects", "your soundboard"};
}

// Maps the range from the floor to 0 dB linearly onto the segments. At -30 dB half are lit, 5 of
// 10 or 8 of 16. At -50 dB the fraction is one sixth, so 1.67 of 10 rounds to 2. Levels above 0 dB
// light them all, and those below the floor light none.
std::uint32_t lit_segments(float level_db, std::uint32_t count) {
    const float raw = (level_db - kMeterFloorDb) / -kMeterFloorDb;
    // This test must come before the clamp, which lets NaN through, and converting NaN to an
    // integer is undefined behaviour. Infinite levels need no test, as the clamp handles them.
    if (std::isnan(raw)) {
        return 0;
    }
    const float lit = std::round(std::clamp(raw, 0.0f, 1.0f) * static_cast<float>(count));
    // Keeps the result within count even if converting count to float had rounded it up.
    return std::min(static_cast<std::uint32_t>(lit), count);
}

float meter_level_db(const ViewData& data) {
    return meter_level_db(data.motion);
}

// A missing meter reads as the floor, which lit_segments turns into zero lit segments.
float meter_level_db(const motion::MotionState& motion) {
    return motion.mic_meter ? motion.mic_meter->position : kMeterFloorDb;
}

// The views refer to literals, so callers may keep them. Closed shares the final return with any
// value outside the enumeration.
std::string_view connection_name(RealtimeLink link) {
    switch (link) {
        case RealtimeLink::Connecting:
            return "Connecting";
        case RealtimeLink::Connected:
            return "Connected";
        case RealtimeLink::Closing:
            return "Closing";
        case RealtimeLink::Closed:
            break;
    }
    return "Closed";
}

// A loaded profile wins over everything else, including a recorded failure. Otherwise the label is
// the neutral "Avatar" while a profile may still arrive, and "Profile not loaded" when it has
// failed or nothing has been started.
std::string avatar_label(const core::CoreState& core) {
    if (core.twitch_profile) {
        return "Avatar " + core.twitch_profile->display_name;
    }
    // Any one of these signs is enough to expect a profile, yet a recorded failure outweighs them
    // below: with a failure set and profile_loading true, the result is still "Profile not
    // loaded".
    const bool on_its_way =
        core.app_client_id.has_value() || core.app_config_received || core.profile_loading;
    if (!core.twitch_profile_failure && on_its_way) {
        return "Avatar";
    }
    return "Profile not loaded";
}

El header_view(const core::CoreState& core, const ViewData& data, bool narrow) {
    // The height matches the fixed 58 px of title_row, so title and cards are centred on the same
    // line.
    El row = ui::Row<Msg>{}
                 .spacing(narrow ? 10 : 14)
                 .height(ui::Length::fixed(58))
                 .align(ui::Alignment::Center)
                 .push(title_row(core.page, narrow))
                 .push(mic_card(core, data, narrow))
                 .push(identity_card(core, data, narrow));
    ui::Column<Msg> column;
    column = rebuilt(std::move(column).spacing(14).push(std::move(row)));
    const std::vector<core::PageCrumb> trail = core::page_breadcrumbs(core.page);
    // A single entry would be drawn as plain text with no link, so the trail is shown only from
    // two entries up.
    if (trail.size() >= 2) {
        column = rebuilt(std::move(column).push(breadcrumbs(trail)));
    }
    return El(std::move(column));
}

}  // namespace qm::screens::detail

namespace qm::screens {

// Works out the counts for both layouts from one reading, so the caller need not know which one is
// on screen. At -30 dB it gives 5 and 8.
MicMeterFace mic_meter_face(const motion::MotionState& motion) {
    const float level_db = detail::meter_level_db(motion);
    return {.narrow_lit = detail::lit_segments(level_db, detail::kNarrowMeterSegments),
            .wide_lit = detail::lit_segments(level_db, detail::kWideMeterSegments)};
}

}  // namespace qm::screens
