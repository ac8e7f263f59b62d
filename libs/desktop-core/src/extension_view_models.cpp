// Reading the broadcaster's installed and active Twitch extensions for the settings page.
#include <algorithm>
#include <span>

#include <quillmarsh/desktop-core/extension_view_models.hpp>

namespace qm::core {
namespace {

// A member that is missing and one that is not a string give the same empty result.
std::optional<std::string> text_member(const JsonObject& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->second.as_string() == nullptr) {
        return std::nullopt;
    }
    return *it->second.as_string();
}

// Slot keys are text, as in the JSON, and are compared as text. These arrays also fix how many
// slots extension_slots returns and in which order.
constexpr std::string_view panel_slots[] = {"1", "2", "3"};
constexpr std::string_view component_slots[] = {"1", "2"};

}  // namespace

// The result must equal the anchor keys in the active extensions JSON, because extension_slots
// compares it with them.
std::string_view anchor_text(ExtensionAnchor anchor) noexcept {
    return anchor == ExtensionAnchor::Panel ? "panel" : "component";
}

// Flattens the nested anchor and slot objects into one list: {"panel": {"1": {"active": true,
// "id": "x"}}} gives one active entry with anchor panel, slot 1 and id x. Anchor names are kept as
// they come, also those extension_slots does not ask for. A value that is not an object at the top
// gives an empty list, and under an anchor it is skipped.
std::vector<ActiveExtension> parse_active_extensions(const JsonValue& active) {
    std::vector<ActiveExtension> entries;
    const JsonObject* anchors = active.as_object();
    if (anchors == nullptr) {
        return entries;
    }
    for (const auto& [anchor, slots_value] : *anchors) {
        const JsonObject* slots = slots_value.as_object();
        if (slots == nullptr) {
            continue;
        }
        for (const auto& [slot, value] : *slots) {
            ActiveExtension entry;
            entry.anchor = anchor;
            entry.slot = slot;
            if (const JsonObject* fields = value.as_object()) {
                const JsonValue* flag = value.find("active");
                // Active needs a real boolean true; a missing flag or one of another type counts
                // as false.
                entry.active = flag != nullptr && flag->as_bool() != nullptr && *flag->as_bool();
                entry.id = text_member(*fields, "id");
                entry.version = text_member(*fields, "version");
                entry.name = text_member(*fields, "name");
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::optional<ActiveExtension> find_active_extension(const JsonValue& active, std::string_view id) {
    for (ActiveExtension& entry : parse_active_extensions(active)) {
        // An entry without an id equals no id, so it is never a match here.
        if (entry.active && entry.id == id) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

bool is_extension_active(const JsonValue& active, std::string_view id) {
    return find_active_extension(active, id).has_value();
}

// Being active is checked first and wins whatever version is active. Otherwise an installed entry
// with the expected id and version gives InstalledNotActive.
ExtensionState extension_state(const std::vector<api::InstalledExtension>& installed,
                               const JsonValue& active, ExpectedExtension expected) {
    if (is_extension_active(active, expected.id)) {
        return ExtensionState::Active;
    }
    bool found = false;
    for (const api::InstalledExtension& extension : installed) {
        if (extension.id != expected.id) {
            continue;
        }
        if (extension.version == expected.version) {
            return ExtensionState::InstalledNotActive;
        }
        // The search goes on after a version mismatch, because a later entry with the same id may
        // have the expected version. UpdateAvailable is decided once the whole list has been read.
        found = true;
    }
    return found ? ExtensionState::UpdateAvailable : ExtensionState::NotInstalled;
}

// Returns a view for each slot of the anchor, occupied or not, so the page can show empty slots
// too.
std::vector<SlotView> extension_slots(const JsonValue& active, ExtensionAnchor anchor,
                                      std::string_view expected_id) {
    const std::vector<ActiveExtension> entries = parse_active_extensions(active);
    const std::string_view anchor_key = anchor_text(anchor);
    // The arrays differ in length, so both sides are made spans first; a bare conditional would
    // decay them to pointers and lose the length.
    const std::span<const std::string_view> slots =
        anchor == ExtensionAnchor::Panel ? std::span<const std::string_view>(panel_slots)
                                         : std::span<const std::string_view>(component_slots);
    std::vector<SlotView> views;
    for (const std::string_view slot : slots) {
        SlotView view;
        view.slot = slot;
        const auto occupant = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.active && e.anchor == anchor_key && e.slot == slot;
        });
        if (occupant != entries.end()) {
            // Shows the name, or the id if there is no name, or empty text if there is neither.
            view.occupant = occupant->name.value_or(occupant->id.value_or(std::string()));
            view.ours = occupant->id == expected_id;
        }
        views.push_back(std::move(view));
    }
    return views;
}

}  // namespace qm::core
