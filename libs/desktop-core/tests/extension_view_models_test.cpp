/*
 * Tests how the JSON of a channel's active extensions becomes what the screens show. One shared
 * document, holding good, broken and inactive slots, goes first through the parser and the lookups
 * built on it, then into the choice of an extension's state, and last into the slot lists of
 * single anchors. The tests share only that constant text and parse it afresh, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/desktop-core/extension_view_models.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/desktop-core/timing_price_texts.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::core {
namespace {

// A parse error is reported with EXPECT, since ASSERT can't be used in a function that returns a
// value. The test then goes on with a default JsonValue, so look at this failure first when others
// follow it.
JsonValue json(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue{};
}

// Ours ("qm") active in panel slot 2 in an old version; another extension in component slot 1;
// a broken slot and an inactive one.
const char* const active_json = R"({
    "component": {"1": {"active": true, "id": "other", "version": "2.0"},
                  "2": {"active": false}},
    "overlay": "not an object",
    "panel": {"1": {"active": true, "name": "Named", "id": "x"},
              "2": {"active": true, "id": "qm", "version": "0.9", "name": 7},
              "3": null}
})";

TEST(ExtensionViewModels, ActiveExtensionsAreReadInKeyOrder) {
    const std::vector<ActiveExtension> entries = parse_active_extensions(json(active_json));
    // Two component slots and three panel slots make five. The "overlay" value is a string, so it
    // adds no entries and doesn't stop the panel after it from being read.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (ActiveExtension{.anchor = "component",
                                           .slot = "1",
                                           .active = true,
                                           .id = "other",
                                           .version = "2.0",
                                           .name = {}}));
    EXPECT_EQ(entries[1].active, false);
    // The name in the JSON is the number 7. A field of the wrong type reads as empty and the rest
    // of the slot is kept.
    EXPECT_EQ(entries[3], (ActiveExtension{.anchor = "panel",
                                           .slot = "2",
                                           .active = true,
                                           .id = "qm",
                                           .version = "0.9",
                                           .name = {}}));
    // A null slot still yields an entry, inactive and with empty fields, so the slot number isn't
    // lost.
    EXPECT_EQ(
        entries[4],
        (ActiveExtension{
            .anchor = "panel", .slot = "3", .active = false, .id = {}, .version = {}, .name = {}}));
    // A top level that isn't an object gives an empty list, not an error.
    EXPECT_TRUE(parse_active_extensions(json("[1, 2]")).empty());

    EXPECT_EQ(find_active_extension(json(active_json), "qm")->slot, "2");
    EXPECT_FALSE(is_extension_active(json(active_json), "nobody"));
}

TEST(ExtensionViewModels, StateOfTheExpectedExtension) {
    const ExpectedExtension expected{.id = "qm", .version = "1.0"};
    const std::vector<api::InstalledExtension> current{{"qm", "1.0", "QuillMarsh"}};
    const std::vector<api::InstalledExtension> old{{"other", "1.0", "O"}, {"qm", "0.9", "Q"}};
    const JsonValue none = JsonObject{};
    struct Case {
        std::vector<api::InstalledExtension> installed;
        JsonValue active;
        ExtensionState state;
    };
    // The active JSON is decisive: the first row has nothing installed, yet "qm" 0.9 in the panel
    // makes the state Active. Only without an active entry do the installed versions count: 1.0
    // equals the expected version, while 0.9 asks for an update. An installed extension with
    // another id counts as nothing installed.
    const Case cases[] = {
        {{}, json(active_json), ExtensionState::Active},  // active in an old version still is
        {{}, none, ExtensionState::NotInstalled},
        {current, none, ExtensionState::InstalledNotActive},
        {old, none, ExtensionState::UpdateAvailable},
        {{{"other", "1.0", "O"}}, none, ExtensionState::NotInstalled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extension_state(c.installed, c.active, expected), c.state);
    }
}

TEST(ExtensionViewModels, SlotsOfEachAnchor) {
    // The screens include every view-model header together; the slot list and the library's
    // slot count must not share a name.
    static_assert(extension_slot_count == 9);
    const JsonValue active = json(active_json);
    // The occupant is the name if there is one, otherwise the id: slot 1 shows "Named" and not
    // "x", while slot 2 falls back to "qm" because its name isn't a string. Ownership is decided
    // by the id.
    EXPECT_EQ(extension_slots(active, ExtensionAnchor::Panel, "qm"),
              (std::vector<SlotView>{{.occupant = "Named", .slot = "1", .ours = false},
                                     {.occupant = "qm", .slot = "2", .ours = true},
                                     {.occupant = {}, .slot = "3", .ours = false}}));
    // Slot 2 is present but inactive, so it has no occupant at all. That differs from the empty
    // string expected below for an active slot that names nobody.
    EXPECT_EQ(extension_slots(active, ExtensionAnchor::Component, "qm"),
              (std::vector<SlotView>{{.occupant = "other", .slot = "1", .ours = false},
                                     {.occupant = {}, .slot = "2", .ours = false}}));
    // An active slot with neither name nor id shows an empty occupant.
    EXPECT_EQ(extension_slots(json(R"({"component": {"2": {"active": true}}})"),
                              ExtensionAnchor::Component, "qm")[1],
              (SlotView{.occupant = "", .slot = "2", .ours = false}));
}

}  // namespace
}  // namespace qm::core
