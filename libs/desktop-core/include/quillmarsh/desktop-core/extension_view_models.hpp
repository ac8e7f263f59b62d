#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/desktop-core/twitch_state.hpp>
#include <quillmarsh/json/json_value.hpp>

// The broadcaster's Twitch extensions as the settings page shows them, read from Helix's
// active-extensions object ({anchor: {slot: {active, id, version, name}}}). Pure functions.
//
//     extension_state(installed, active_json, {.id = "abc", .version = "1.2.0"});
//     extension_slots(active_json, ExtensionAnchor::Panel, "abc");  // slots "1", "2", "3"
namespace qm::core {

// One slot of the active-extensions object.
struct ActiveExtension {
    std::string anchor;  // "panel", "component", …
    std::string slot;    // "1", …
    bool active = false;
    std::optional<std::string> id;
    std::optional<std::string> version;
    std::optional<std::string> name;
    friend bool operator==(const ActiveExtension&, const ActiveExtension&) = default;
};

enum class ExtensionState : std::uint8_t {
    Active = 0,
    InstalledNotActive = 1,
    UpdateAvailable = 2,
    NotInstalled = 3,
};

// The extension the web API says is ours, in the version it expects.
struct ExpectedExtension {
    std::string_view id;
    std::string_view version;
};

// One slot of an anchor: who occupies it (absent when free; the occupant's name, else its id,
// else an empty text) and whether that is our extension.
struct SlotView {
    std::optional<std::string> occupant;
    std::string slot;
    bool ours = false;
    friend bool operator==(const SlotView&, const SlotView&) = default;
};

// The anchor's key in the active-extensions object.
std::string_view anchor_text(ExtensionAnchor anchor) noexcept;

// Every slot of every anchor, in key order; not an object gives none.
std::vector<ActiveExtension> parse_active_extensions(const JsonValue& active);

// The first active slot that holds the extension `id`.
std::optional<ActiveExtension> find_active_extension(const JsonValue& active, std::string_view id);
bool is_extension_active(const JsonValue& active, std::string_view id);

// Active in any version wins; else installed in the expected version, installed in another
// (an update is available), or not installed.
ExtensionState extension_state(const std::vector<api::InstalledExtension>& installed,
                               const JsonValue& active, ExpectedExtension expected);

// The anchor's slots in order ("1", "2", "3" for a panel; "1", "2" for a component).
std::vector<SlotView> extension_slots(const JsonValue& active, ExtensionAnchor anchor,
                                      std::string_view expected_id);

}  // namespace qm::core
