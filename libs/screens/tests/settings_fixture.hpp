#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "settings/settings_page.hpp"
#include "support/window_fixture.hpp"

// The settings page's states: a signed-in streamer with a profile, the extension data, device
// lists and a running stream, and the page built alone or in the window.
namespace qm::screens::testing {

inline domain::AudioDeviceEntry device(std::string key, std::string name, bool is_virtual = false) {
    return {.key = std::move(key), .name = std::move(name), .is_virtual = is_virtual};
}

inline api::ChannelConfigurationDto chat_configuration(std::string chat_message) {
    api::ChannelConfigurationFieldsDto fields;
    fields.chat_message = std::move(chat_message);
    api::ChannelConfigurationDto config;
    config.fields = std::move(fields);
    return config;
}

inline JsonValue active_extensions_json(std::string_view text) {
    JsonReader reader(text);
    return reader.read_value().value();
}

struct SettingsFixture : WindowFixture {
    SettingsFixture() {
        core.page = core::Page::Settings;
        core.twitch_profile = profile("Alice");
        core.twitch_profile->broadcaster_type = "affiliate";
        core.service_info = api::ServiceInformation{{.id = "ext", .version = "1.2.0"}};
        core.installed_extensions = std::vector<api::InstalledExtension>{};
        core.active_extensions = active_extensions_json("{}");
        core.device_lists = domain::DeviceLists{
            .inputs = {device(R"(["Pulse","mic","Microphone"])", "Microphone")},
            .outputs = {device(R"(["Pulse","spk","Speakers"])", "Speakers"),
                        device(R"(["Pulse","cable","CABLE Input"])", "CABLE Input", true)}};
        core.channel_configuration = chat_configuration("Thanks {{ voterName }}!");
        core.chat_message_editor.text = "Thanks {{ voterName }}!";
        chat_editor_text = core.chat_message_editor.text;
        latency = {
            .valid = true, .latency_ms = 21.6f, .sample_rate = 48000.0f, .input_channels = 2};
    }

    ui::ElementOf<ViewMessage> page() const { return detail::settings_page(core, data()); }
};

// The page alone, tall enough for all nine cards.
inline ui::testing::Simulator<ViewMessage> show_page(const SettingsFixture& f) {
    return ui::testing::Simulator<ViewMessage>(
        f.page(), ui::testing::SimulatorSettings{.window = {900, 2400}});
}

// Opens the pick list with `id` and clicks the option showing `label` in its menu.
inline bool pick(ui::testing::Simulator<ViewMessage>& sim, const std::string& id,
                 const std::string& label) {
    sim.advance(std::chrono::seconds(1));
    if (!sim.click(ui::testing::by_id(id))) {
        return false;
    }
    sim.advance(std::chrono::milliseconds(500));
    // The face may show the same text; the menu's row is the last one found.
    const auto rows = sim.find_all(ui::testing::by_text(label));
    if (rows.empty()) {
        return false;
    }
    sim.click_at(rows.back().bounds.center());
    return true;
}

// The texts of the open menu of the pick list with `id`, in order.
inline std::vector<std::string> menu_texts(ui::testing::Simulator<ViewMessage>& sim,
                                           const std::string& id,
                                           const std::vector<std::string>& candidates) {
    sim.advance(std::chrono::seconds(1));
    sim.click(ui::testing::by_id(id));
    sim.advance(std::chrono::milliseconds(500));
    const auto face = sim.find(ui::testing::by_id(id));
    std::vector<std::pair<float, std::string>> rows;
    for (const std::string& text : candidates) {
        for (const auto& found : sim.find_all(ui::testing::by_text(text))) {
            if (face && found.bounds.y > face->bounds.y + face->bounds.height) {
                rows.emplace_back(found.bounds.y, text);
            }
        }
    }
    std::ranges::sort(rows);
    std::vector<std::string> out;
    for (auto& row : rows) {
        out.push_back(std::move(row.second));
    }
    return out;
}

}  // namespace qm::screens::testing
