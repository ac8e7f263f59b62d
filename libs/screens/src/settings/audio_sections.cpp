// The four audio sections of the settings page: the microphone (device, channel, gain), the main
// output (device, latency, the OBS guide, routing help), the preview output and the activation
// sound (volume and a test).
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include <quillmarsh/components/knob_slider.hpp>
#include <quillmarsh/design-system/buttons.hpp>
#include <quillmarsh/design-system/callout.hpp>
#include <quillmarsh/design-system/icon_tile.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/screens/main_window/shared_views.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>

#include "settings/settings_page.hpp"

namespace qm::screens::detail {

namespace {

// Shared by the gain and the volume slider, so both tracks come out equally wide.
constexpr float kSliderWidth = 200.0f;

El row(std::string label, El control, ds::Accent accent, std::optional<ds::Icon> icon) {
    return ds::icon_tile_row<Msg>(std::move(label), std::move(control), accent, icon);
}
// A row without an icon tile.
El plain_row(std::string label, El control) {
    // The missing icon is what leaves out the tile; the neutral accent only fills the parameter.
    return row(std::move(label), std::move(control), ds::Accent::Neutral, std::nullopt);
}

// Wraps a change in the message the core takes for settings. The sliders and the test sound button
// both go through here.
Msg setting(core::SettingChange change) {
    return to_core(core::msg::SettingChanged{.change = std::move(change)});
}

// A slider without a name of its own (the row names it), its value text above it.
El slider(std::string a11y_label, float value, float min, float max, float step,
          std::function<std::string(float)> value_text,
          std::function<core::SettingChange(float)> change) {
    // The empty first argument is the slider's visible name. The row already shows one, so only
    // the accessibility label is passed on.
    ds::SliderSpec<Msg> spec = ds::slider_spec<Msg>("", std::move(a11y_label), value, min, max);
    spec.step = step;
    spec.format = std::move(value_text);
    // A moved slider goes through two steps: `change` turns the value into a SettingChange, and
    // setting() wraps that into the message. The function is held through a shared pointer, so
    // copies of the spec share one function object.
    spec.on_change = std::make_shared<const std::function<Msg(float)>>(
        [change = std::move(change)](float v) { return setting(change(v)); });
    return El(ui::Container<Msg>(components::slider_row(std::move(spec)))
                  .width(ui::Length::fixed(kSliderWidth)));
}

// Null until the device lists have arrived, which is not the same as an empty list: the picker
// accepts null, and needs_routing_help treats the two differently. The pointer leads into the core
// state and must not outlive it.
const std::vector<domain::AudioDeviceEntry>* inputs(const core::CoreState& core) {
    return core.device_lists ? &core.device_lists->inputs : nullptr;
}
const std::vector<domain::AudioDeviceEntry>* outputs(const core::CoreState& core) {
    return core.device_lists ? &core.device_lists->outputs : nullptr;
}

// The main output is the speakers and nothing virtual is there to route it through.
bool needs_routing_help(const core::CoreState& core) {
    // Without a list it is unknown whether a virtual device exists, so no help is shown. An empty
    // list does show it, because none_of is true for an empty range.
    const auto* listed = outputs(core);
    return listed != nullptr && core.settings.audio.main_output_device == "default" &&
           std::ranges::none_of(*listed, &domain::AudioDeviceEntry::is_virtual);
}

El routing_help() {
    El callout = ds::callout_view<Msg>(
        {.text = "The main output is your speakers. To send your voice to OBS or Discord, capture "
                 "QuillMarsh in OBS or route the main output through a virtual audio device.",
         .title = "Routing help",
         .accent = ds::Accent::Lavender,
         .icon = static_cast<std::uint8_t>(ds::Icon::Info)},
        std::nullopt);
    auto links = ui::Row<Msg>{}.spacing(16);
    // std::pair deduces const char* for the labels, so the three pairs have one type despite
    // literals of different lengths; the braced list needs that. A further link is one more pair
    // here.
    for (const auto& [link, label] :
         {std::pair{core::HelpLink::ObsAppAudioGuide, "OBS application audio capture"},
          std::pair{core::HelpLink::BlackHole, "BlackHole (macOS)"},
          std::pair{core::HelpLink::VbCable, "VB-CABLE (Windows)"}}) {
        // The label serves as both the visible and the accessibility text.
        links = rebuilt(std::move(links).push(
            help_link_button({.label = label,
                              .a11y_label = label,
                              .message = to_core(core::msg::OpenHelpLink{.link = link})})));
    }
    return El(ui::Container<Msg>(
                  ui::Column<Msg>{}.spacing(8).push(std::move(callout)).push(std::move(links)))
                  .width(ui::Length::fill())
                  .padding(ui::Padding::symmetric(8, 12)));
}

}  // namespace

// Adds the delay of the selected lane to that of the audio stream. With a stream latency of 12 ms
// and a lane of 480 samples at 48000 Hz, the lane adds 480 * 1000 / 48000 = 10 ms, and the text is
// "22 ms".
std::string output_latency_text(const core::CoreState& core, const LatencyInfo& latency) {
    if (!latency.valid) {
        return "Not running";
    }
    double frames = 0.0;
    // With nothing selected, or a selected key that has no lane, frames stays 0 and the figure is
    // the stream's latency alone.
    if (const auto& playing = core.playback.selected) {
        if (const auto lane = core.lanes.find(*playing); lane != core.lanes.end()) {
            frames = lane->second.latency_samples;
        }
    }
    const double rate = latency.sample_rate;
    // A rate that is zero, negative or not finite would make the division meaningless, so the lane
    // then counts as 0 ms and the stream's own figure is still shown.
    const double lane_ms = std::isfinite(rate) && rate > 0.0 ? frames * 1000.0 / rate : 0.0;
    const double total = std::round(static_cast<double>(latency.latency_ms) + lane_ms);
    // A figure that is no number says as little as no stream.
    if (!std::isfinite(total) || std::abs(total) > 1e12) {
        return "Not running";
    }
    // The bound of 1e12 checked above keeps the value within the range of long long; converting a
    // double outside that range would be undefined behaviour.
    return std::to_string(static_cast<long long>(total)) + " ms";
}

El microphone_section(const core::CoreState& core, const LatencyInfo& latency) {
    const domain::AudioSettings& audio = core.settings.audio;
    std::vector<El> rows;
    rows.push_back(row("Microphone Input",
                       device_picker(inputs(core), audio.input_device, domain::DeviceRole::Input,
                                     "Microphone Input"),
                       ds::Accent::Lime, ds::Icon::Mic));
    // Takes the latency info as well, because the number of input channels on offer comes from the
    // running stream.
    rows.push_back(plain_row("Input Channel", input_channel_picker(core, latency)));
    // The limits come from the domain type, so the slider and the stored setting share one range;
    // the gain moves in steps of half a decibel.
    rows.push_back(plain_row(
        "Input Gain",
        slider("Input Gain", audio.input_gain_db, domain::AudioSettings::min_input_gain_db,
               domain::AudioSettings::max_input_gain_db, 0.5f, core::gain_db_text,
               [](float db) { return core::setting_change::InputGainDb{.db = db}; })));
    return ds::section_card<Msg>(
        std::move(rows),
        "Select the input device. Usually the microphone that you use to record your voice.");
}

El main_output_section(const core::CoreState& core, const LatencyInfo& latency) {
    // The guide is a page of this window, so the button sends a Navigate message, unlike the
    // routing help's links, which send OpenHelpLink.
    auto guide = ds::ButtonSpec<Msg>::make("Open Guide", "Open the OBS guide");
    guide.message = to_core(core::msg::Navigate{.page = core::Page::GoLiveWithObs});
    guide.size = 0;
    guide.kind = ds::ControlKind::Outline;
    guide.accent = ds::Accent::Lavender;

    std::vector<El> rows;
    rows.push_back(row("Main Audio Output",
                       device_picker(outputs(core), core.settings.audio.main_output_device,
                                     domain::DeviceRole::Main, "Main Audio Output"),
                       ds::Accent::Blue, ds::Icon::Speaker));
    rows.push_back(plain_row(
        "Output Latency",
        El(sized_text(output_latency_text(core, latency), Step::Body14, kRegular, Role::Muted))));
    rows.push_back(row("Go Live With OBS", ds::button(std::move(guide)), ds::Accent::Lavender,
                       ds::Icon::Speaker));
    // Decided anew on each build of the section, so the help goes away once another main output is
    // stored or a virtual device is listed. It is added last and therefore sits below the other
    // rows.
    if (needs_routing_help(core)) {
        rows.push_back(routing_help());
    }
    return ds::section_card<Msg>(std::move(rows), std::nullopt);
}

// Offers the same output devices as the main output; the Preview role in the picker's messages is
// what sends the choice to the other setting.
El preview_output_section(const core::CoreState& core) {
    std::vector<El> rows;
    rows.push_back(row("Preview Audio Output",
                       device_picker(outputs(core), core.settings.audio.preview_output_device,
                                     domain::DeviceRole::Preview, "Preview Audio Output"),
                       ds::Accent::Lavender, ds::Icon::Headphones));
    return ds::section_card<Msg>(std::move(rows),
                                 "Select your desktop audio device. When you preview a voice fx, "
                                 "the audio will be heard through this device.");
}

El activation_sound_section(const core::CoreState& core) {
    auto play = ds::ButtonSpec<Msg>::make("Play", "Play");
    play.size = 0;
    play.icon = static_cast<std::uint8_t>(ds::Icon::Play);
    // Disabled while a test sound plays.
    if (!core.sound_test_until) {
        // The message is set only on this branch, so during a test the button has none to send and
        // a second test cannot be started from it.
        play.message = setting(core::setting_change::TestActivationSound{});
    }
    std::vector<El> rows;
    // The slider works on the stored volume from 0 to 1 in steps of 0.01; only the text above it
    // is turned into decibels, by core::level_db_text.
    rows.push_back(row(
        "Activation Sound Volume",
        slider("Activation Sound Volume", core.settings.audio.activation_sound_volume, 0.0f, 1.0f,
               0.01f, core::level_db_text,
               [](float v) { return core::setting_change::ActivationSoundVolume{.volume = v}; }),
        ds::Accent::Yellow, ds::Icon::Dot));
    rows.push_back(plain_row("Play A Test Activation Sound", ds::button(std::move(play))));
    return ds::section_card<Msg>(
        std::move(rows),
        "You will hear this sound when a voice is activated by a viewer. "
        "The activation sound will play through the PREVIEW AUDIO OUTPUT.");
}

}  // namespace qm::screens::detail
