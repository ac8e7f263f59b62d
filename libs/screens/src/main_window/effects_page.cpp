/*
 * Builds the effects page from top to bottom: notices, channel cards, the now-playing stage and
 * the effect library. Each notice entry goes through notice_look, which picks its words, colours
 * and buttons or rejects it, and then through notice_element, which turns that description into an
 * animated callout. The elements are built from the core state and view data passed in, and
 * nothing is stored between calls. Presses leave as messages, so a button here changes no state by
 * itself.
 */
#include <string_view>
#include <utility>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/mascots.hpp>
#include <quillmarsh/design-system/widgets/event_filter.hpp>
#include <quillmarsh/design-system/widgets/motion_wrap.hpp>
#include <quillmarsh/motion/notices.hpp>
#include <quillmarsh/screens/effects/effect_card.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>
#include <quillmarsh/screens/effects/library_page.hpp>
#include <quillmarsh/screens/effects/now_playing_stage.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/layer.hpp>

#include "effects/view_parts.hpp"
#include "main_window/pages.hpp"

namespace qm::screens::detail {

namespace {

// The string views do not own their characters, so they must point at storage that outlives the
// notice. The entries in this file use string literals.
struct NoticeButton {
    std::string_view label;
    ds::ControlKind kind;
    ds::Accent accent;
    std::string_view a11y;
    // A plain function pointer cannot capture state, so a button can only send a message that
    // needs nothing from the notice. notice_element calls it while building the button, not when
    // the button is pressed.
    core::CoreMessage (*message)();
};

// Pure description of a callout, with no widgets in it. The title owns its text because the
// failed-effect case joins it at run time; text is only a view and has to refer to a literal.
struct NoticeLook {
    std::string title;
    std::string_view text;
    std::uint8_t mascot;
    ds::Icon badge;
    ds::Accent accent;
    std::vector<NoticeButton> buttons;
};

core::CoreMessage open_guide() {
    return core::msg::Navigate{.page = core::Page::GoLiveWithObs};
}
core::CoreMessage not_now() {
    return core::msg::DismissObsGuide{};
}
core::CoreMessage to_settings() {
    return core::msg::Navigate{.page = core::Page::Settings};
}
// Unlike the navigation handlers, this one wraps a domain event, so the core message carries the
// dismissal as an audio device event.
core::CoreMessage dismiss_preview() {
    return core::msg::AudioDeviceEvent{.event = domain::device_event::DismissPreviewWarning{}};
}
core::CoreMessage open_privacy() {
    return core::msg::OpenMicPrivacySettings{};
}

// The type held by notice selects the branch. content matters only in the last branch, which looks
// there for the effect that failed.
NoticeLook device_look(const motion::DeviceNotice& notice, const motion::NoticeContent& content) {
    using K = ds::ControlKind;
    using A = ds::Accent;
    // The explicit NoticeLook return type is required: the branches return braced lists, from
    // which a lambda cannot deduce a type.
    return std::visit(
        [&](const auto& n) -> NoticeLook {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, motion::device_notice::MainOutputLost>) {
                return {
                    "Main output disconnected",
                    "Your stream hears nothing until the device returns or you choose another "
                    "main output.",
                    7,
                    ds::Icon::Close,
                    A::Crimson,
                    {{"Choose Output", K::Solid, A::Crimson, "Choose main output", to_settings}}};
            } else if constexpr (std::is_same_v<N, motion::device_notice::MainOutputMissing>) {
                return {
                    "Main output not found",
                    "Playing on the system default output until the device returns or you "
                    "choose another.",
                    7,
                    ds::Icon::AlertCircle,
                    A::Yellow,
                    {{"Choose Output", K::Solid, A::Yellow, "Choose main output", to_settings}}};
            } else if constexpr (std::is_same_v<N, motion::device_notice::MicrophoneMissing>) {
                return {"Microphone not found",
                        "Using the system default microphone.",
                        0,
                        ds::Icon::AlertCircle,
                        A::Yellow,
                        {{"Choose Input", K::Solid, A::Yellow, "Choose microphone", to_settings}}};
            } else if constexpr (std::is_same_v<N, motion::device_notice::PreviewOutputLost>) {
                // The one warning here that offers a dismissal instead of a way to fix the device,
                // hence the plain, neutral button.
                return {"Preview output disconnected",
                        "The preview plays on the system default output.",
                        7,
                        ds::Icon::AlertCircle,
                        A::Yellow,
                        {{"Dismiss", K::Plain, A::Neutral, "Dismiss preview warning",
                          dismiss_preview}}};
            } else if constexpr (std::is_same_v<N, motion::device_notice::NoMicSignal>) {
                return {"No microphone signal",
                        "QuillMarsh may not have access to your microphone.",
                        3,
                        ds::Icon::Mic,
                        A::Yellow,
                        {{"Open System Settings", K::Solid, A::Yellow, "Open System Settings",
                          open_privacy}}};
            } else {
                // This branch takes every alternative not named above, so a new notice type added
                // to the variant would get the failed-effect wording until it has its own branch.
                // get_if gives null when content holds something else, and record is then null as
                // well.
                const auto* effect = std::get_if<motion::notice_content::Effect>(&content);
                const api::VoiceEffectDto* record =
                    effect != nullptr && effect->record ? &*effect->record : nullptr;
                // Without a record the title reads "An effect could not be loaded" and the mystery
                // mascot is shown. The empty button list makes notice_element leave out the action
                // row.
                return {(record ? effect_record_name(*record) : std::string("An effect")) +
                            " could not be loaded",
                        "The effect stays silent. Remove it or change its settings.",
                        record ? effects::mascot_kind_of(record->type) : ds::kMysteryMascot,
                        ds::Icon::Close,
                        A::Crimson,
                        {}};
            }
        },
        notice);
}

// An empty result means that the notice is not drawn on this page; effects_page then skips the
// entry without leaving a gap.
std::optional<NoticeLook> notice_look(const motion::NoticeView& view) {
    using K = ds::ControlKind;
    using A = ds::Accent;
    if (std::holds_alternative<motion::notice_key::GoLive>(view.key)) {
        return NoticeLook{
            "Go live with OBS",
            "Capture QuillMarsh in OBS or Streamlabs so your viewers hear your effects.",
            7,
            ds::Icon::Speaker,
            A::Lavender,
            {{"Open Guide", K::Solid, A::Lavender, "Open the OBS guide", open_guide},
             {"Not Now", K::Plain, A::Neutral, "Dismiss the OBS guide callout", not_now}}};
    }
    if (const auto* effects = std::get_if<motion::notice_key::Effects>(&view.key)) {
        return device_look(effects->notice, view.content);
    }
    // The go-live, extension and effect editor notices belong to their own pages.
    return std::nullopt;
}

// Takes look by value because its title is moved into the callout.
El notice_element(const motion::NoticeView& view, NoticeLook look) {
    // Stays empty when there are no buttons, so the callout receives no action element instead of
    // an empty row.
    std::optional<El> actions;
    if (!look.buttons.empty()) {
        auto row = ui::Row<Msg>{}.spacing(8).align(ui::Alignment::Center);
        for (const NoticeButton& b : look.buttons) {
            auto spec = ds::ButtonSpec<Msg>::make(std::string(b.label), std::string(b.a11y));
            spec.message = to_core(b.message());
            spec.size = 0;
            spec.kind = b.kind;
            spec.accent = b.accent;
            // push consumes the moved-from row, so its result must be assigned back before the
            // next button is added.
            row = rebuilt(std::move(row).push(ds::button(std::move(spec))));
        }
        actions.emplace(std::move(row));
    }
    // The id has to be computed before the title is moved away in the call below.
    const std::string id = ds::a11y_id(look.title);
    El callout = ds::callout_view<Msg>({.text = std::string(look.text),
                                        .title = std::move(look.title),
                                        .mascot = look.mascot,
                                        .badge_icon = look.badge,
                                        .accent = look.accent},
                                       std::move(actions));
    // The inner container carries the id and the outer one adds the 14 px gap below. Because the
    // gap is inside the element that collapses, it belongs to the notice and goes away with it.
    El spaced =
        ui::Container<Msg>(ui::Container<Msg>(std::move(callout)).id(id)).padding({.bottom = 14});
    // reveal, scale and leaving come straight from the animated entry, so this function holds no
    // timing of its own.
    return ds::transformed_element<Msg>(
        ds::Motion{.mode = ds::MotionMode::Collapse, .fraction = view.reveal, .scale = view.scale},
        std::move(spaced), view.leaving);
}

}  // namespace

El effects_page(const core::CoreState& core, const ViewData& data, float content_width,
                bool narrow) {
    // Notices and channel cards share this column, notices first and in the order in which the
    // animation entries arrive.
    ui::Column<Msg> top;
    for (const motion::NoticeView& view : motion::animate_notice_entries(data.motion, core)) {
        if (auto look = notice_look(view)) {
            top = rebuilt(std::move(top).push(notice_element(view, std::move(*look))));
        }
    }
    top = rebuilt(std::move(top).push(channel_cards(core, narrow)));

    // The stage and the library publish the effects screens' messages; each reaches the core
    // as the core message it carries.
    const auto to_window = [](EffectsMessage message) {
        // Two conversions are needed: the effects message first becomes a core message, and
        // to_core then wraps that in the message type used by this window's elements.
        return to_core(to_core_message(std::move(message)));
    };
    El stage = ui::map(now_playing_stage(core, data.motion, narrow), to_window);
    // The library is laid out 46 px narrower than the content.
    const float library_width = std::max(content_width - 46.0f, 0.0f);
    // The width passed in cannot fall below zero: a content width of 800 gives 754, while 30 would
    // give -16 and is raised to 0.
    El library =
        ui::map(library_and_extension_slots(core, data.motion, library_width, narrow), to_window);

    // While an existing library reloads it stays on screen but takes no input.
    const bool gate_closed = core.library.has_value() && core.library_loading;
    // On a first load core.library is still empty, so the gate stays open. Both branches wrap the
    // library in the same filter type, and only the filter function and the focus and overlay
    // options differ.
    El gated = gate_closed ? El(ds::EventFilter<Msg>(std::move(library), ds::window_events_only,
                                                     {.keep_focus = false, .show_overlay = false}))
                           : El(ds::EventFilter<Msg>(std::move(library), ds::all_events,
                                                     {.keep_focus = true, .show_overlay = true}));
    // The 14 px spacing separates the top block, stage and library. It does not apply inside the
    // top block, where each notice brings its own gap.
    return El(ui::Column<Msg>{}
                  .spacing(14)
                  .push(std::move(top))
                  .push(std::move(stage))
                  .push(std::move(gated)));
}

}  // namespace qm::screens::detail
