// The pick lists of the settings page: the device of a role, the microphone's channel and the
// theme. Each is the screens' one pick list, 240 px wide, over options numbered in order, so
// that only the first of two equal options is shown selected.
#include <utility>

#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

#include "settings/settings_page.hpp"

namespace qm::screens::detail {

namespace {

// The stored key for the system's own choice. needs_routing_help compares the main output with the
// same text, so the two have to stay equal.
constexpr std::string_view kSystemDefaultKey = "default";
constexpr float kPickerWidth = 240.0f;

}  // namespace

// labels and messages run in parallel: entry i of one belongs to entry i of the other. The picked
// index goes into messages without a bounds check, so messages must be at least as long as labels.
El settings_pick_list(std::vector<std::string> labels, std::optional<std::size_t> selected,
                      std::vector<Msg> messages, std::string a11y_label) {
    std::vector<PickOption<std::size_t>> options;
    options.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        options.push_back({.value = i, .label = std::move(labels[i])});
    }
    El list = pick_list<std::size_t, Msg>(
        {.options = std::move(options),
         .current = selected,
         .on_pick = [messages = std::move(messages)](const std::size_t& i) { return messages[i]; },
         .a11y_label = std::move(a11y_label)});
    return El(ui::Container<Msg>(std::move(list)).width(ui::Length::fixed(kPickerWidth)));
}

// The result starts with the system default and includes an option for `current`, even when
// devices is null. With one listed device "a" and the stored key "b", the options are "default",
// "a" and "b", the last named "Unavailable device".
std::vector<DeviceOption> device_options(const std::vector<domain::AudioDeviceEntry>* devices,
                                         std::string_view current) {
    std::vector<DeviceOption> options{{std::string(kSystemDefaultKey), "System default"}};
    if (devices != nullptr) {
        for (const domain::AudioDeviceEntry& device : *devices) {
            options.push_back({device.key, device.name});
        }
    }
    // A stored device that is unplugged or not listed yet keeps its key in the list, so the picker
    // can show it as selected instead of showing no selection.
    if (!selected_device_option(options, current)) {
        options.push_back({std::string(current), "Unavailable device"});
    }
    return options;
}

// Returns the first match, so of two entries with the same key the earlier one wins; a listed
// device with the key "default" loses to the system default at index 0.
std::optional<std::size_t> selected_device_option(const std::vector<DeviceOption>& options,
                                                  std::string_view current) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].key == current) {
            return i;
        }
    }
    return std::nullopt;
}

El device_picker(const std::vector<domain::AudioDeviceEntry>* devices, std::string_view current,
                 domain::DeviceRole role, std::string label) {
    std::vector<DeviceOption> options = device_options(devices, current);
    // Has to come before the loop, which moves the keys out of the options. device_options has
    // made sure that `current` is among them, so an index is found.
    const std::optional<std::size_t> selected = selected_device_option(options, current);
    std::vector<std::string> labels;
    std::vector<Msg> messages;
    for (DeviceOption& option : options) {
        labels.push_back(std::move(option.label));
        messages.push_back(
            to_core(core::msg::AudioDeviceEvent{.event = domain::device_event::ChooseDevice{
                                                    .key = std::move(option.key), .role = role}}));
    }
    return settings_pick_list(std::move(labels), selected, std::move(messages), std::move(label));
}

std::string input_channel_label(domain::InputChannel channel) {
    // The stored index counts from 0 and the label from 1, so index 0 reads "Channel 1". A channel
    // without an index stands for the mix.
    if (const auto index = channel.index()) {
        return "Channel " + std::to_string(static_cast<unsigned>(*index) + 1);
    }
    return "Mix (all channels)";
}

El input_channel_picker(const core::CoreState& core, const LatencyInfo& latency) {
    const domain::InputChannel stored = core.settings.audio.input_channel;
    // Without a valid stream the channel count is unknown and passed as 0; the stored channel goes
    // along to input_channel_choices as well.
    const std::uint16_t channels = latency.valid ? latency.input_channels : std::uint16_t{0};
    std::vector<std::string> labels;
    std::vector<Msg> messages;
    std::optional<std::size_t> selected;
    for (const domain::InputChannel& choice : core::input_channel_choices(channels, stored)) {
        // Taken before the label is added, so labels.size() is the index this choice is about to
        // get. The check on `selected` keeps the first match if the choices hold equal entries.
        if (!selected && choice == stored) {
            selected = labels.size();
        }
        labels.push_back(input_channel_label(choice));
        messages.push_back(to_core(core::msg::SettingChanged{
            .change = core::setting_change::InputChannel{.channel = choice}}));
    }
    return settings_pick_list(std::move(labels), selected, std::move(messages), "Input Channel");
}

}  // namespace qm::screens::detail
