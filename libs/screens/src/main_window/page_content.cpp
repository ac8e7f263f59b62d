/*
 * Picks the element tree for the current page and builds the two fixed pages, stream overlay and
 * help, itself. page_content reads core.page and passes the core state, view data and width only
 * to the builders that take them. The fixed pages have no parameters, so they look the same
 * whatever the state is; the help page leads back to the core through the message its Discord
 * button sends.
 */
#include <utility>

#include <quillmarsh/design-system/brand.hpp>
#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/mascot_image.hpp>
#include <quillmarsh/design-system/widgets/wrappers.hpp>
#include <quillmarsh/screens/go_live/go_live_screen.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

#include "main_window/pages.hpp"
#include "settings/settings_page.hpp"

namespace qm::screens::detail {

namespace {

// The text column goes into a styled container and that into a shadow box. Both are given a corner
// radius of 20, so the shadow follows the card's outline.
El discord_card() {
    El texts = ui::Column<Msg>{}
                   .spacing(6)
                   .push(styled_text("Discord", ds::TextStyle::Section, kExtraBold, Role::Text))
                   .push(sized_text("If you have any questions, feel free to ask!", Step::Body16,
                                    kRegular, Role::Text))
                   .push(styled_text("Real humans, usually within a day.", ds::TextStyle::Subtitle,
                                     kMedium, Role::Muted));
    return ds::ShadowBox<Msg>(
        ui::Container<Msg>(std::move(texts))
            .padding({.top = 14, .right = 18, .bottom = 14, .left = 18})
            .style([](const ui::Style& s) {
                // Looked up inside the style function, so the colours come from the theme passed
                // at that call and not from the moment the card was built.
                const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                return ui::ContainerStyle{.background = p.surface,
                                          .text_color = p.text,
                                          .border = {p.ink, 3},
                                          .radius = ui::Radius::all(20)};
            }),
        [](ds::UiTheme t) { return ds::Palette::for_theme(t.dark).ink; }, ds::ShadowOffset{4, 4},
        20);
}

}  // namespace

El stream_overlay_page() {
    return El(ui::Column<Msg>{}
                  .spacing(8)
                  .push(sized_text("Stream Overlay", Step::Display18, kExtraBold, Role::Text))
                  .push(sized_text("Add The Overlay To OBS", Step::Body14, kRegular, Role::Muted)));
}

El help_page() {
    // The negative spacing lets neighbouring stickers overlap by 10, and the tilts alternate in
    // sign (-8, 6, -4).
    auto mascots =
        ui::Row<Msg>{}
            .spacing(-10)
            .align(ui::Alignment::Center)
            .push(ds::mascot_image({.size = 84, .tilt = -8, .kind = 3, .sticker = true}))
            .push(ds::mascot_image({.size = 84, .tilt = 6, .kind = 4, .sticker = true}))
            .push(ds::mascot_image({.size = 84, .tilt = -4, .kind = 7, .sticker = true}));
    return El(ui::Column<Msg>{}
                  .spacing(20)
                  .push(ui::Row<Msg>{}
                            .spacing(20)
                            .align(ui::Alignment::Center)
                            .push(std::move(mascots))
                            .push(discord_card()))
                  .push(ds::brand_icon_button<Msg>(
                      ds::Brand::Discord, "Join the official Discord server",
                      to_core(core::msg::OpenHelpLink{.link = core::HelpLink::Discord}))));
}

El page_content(const core::CoreState& core, const ViewData& data, float content_width,
                bool narrow) {
    // There is no default label, so a compiler that checks enum switches can point out a page
    // added without a case.
    switch (core.page) {
        case core::Page::Effects:
            return effects_page(core, data, content_width, narrow);
        case core::Page::StreamOverlay:
            return stream_overlay_page();
        case core::Page::Help:
            return help_page();
        case core::Page::Settings:
            return settings_page(core, data);
        case core::Page::TwitchExtension:
            return extension_page(core, data);
        case core::Page::GoLiveWithObs:
            return obs_setup_view(core, data.motion);
    }
    // Reached only when core.page holds a value without a case above; the effects page is the
    // fallback then.
    return effects_page(core, data, content_width, narrow);
}

}  // namespace qm::screens::detail
