#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <quillmarsh/audio-engine/engine_types.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::audio {

// What an entry's lane was last asked to be.
struct StoredLaneSpec {
    std::string kind;  // the effect type id text, as the engine's lane builder takes it
    JsonValue params;
    bool operator==(const StoredLaneSpec&) const = default;
};

// The engine port's record of the library entries that have lanes: entry id ↔ lane id, and each
// entry's last lane specification, so that one parameter change can be turned into the whole
// parameter object the engine handle wants. Lane ids only grow: an entry removed and set again
// gets a new one, so a late report of its old lane can never be mistaken for the new one.
// Not locked itself: the port keeps it behind its lane mutex.
//
//     LaneBook book;
//     book.store_lane_spec("fx-1", "tremolo", JsonValue(JsonObject{}));
//     engine::LaneId lane = book.lane_for_effect("fx-1");          // LaneId(0)
//     auto params = book.set_stored_param("fx-1", 0, 8.0f);        // {"tremolo": 8}
class LaneBook {
  public:
    // The entry's lane, made now (and recorded) when it has none.
    engine::LaneId lane_for_effect(std::string_view effect);
    // The entry's lane without making one; no allocation.
    std::optional<engine::LaneId> find_lane(std::string_view effect) const;
    // The entry whose lane this is.
    const std::string* effect_of(engine::LaneId lane) const;

    // Forgets the entry, its lane and its specification; the lane it had, if any.
    std::optional<engine::LaneId> forget_effect(std::string_view effect);
    void store_lane_spec(std::string_view effect, std::string kind, JsonValue params);
    const StoredLaneSpec* stored_spec(std::string_view effect) const;

    // Writes one parameter into the entry's stored object, by its index in the effect type's
    // parameter list (a value that is not finite is stored as null), and returns a copy of the
    // whole object. None, and nothing changed, when the entry has no specification, its type is
    // not a catalogue type, or the index is beyond the type's list.
    std::optional<JsonValue> set_stored_param(std::string_view effect, std::uint16_t index,
                                              float value);

    // Every lane with its entry, in no particular order.
    const auto& lanes() const noexcept { return lane_effects_; }

  private:
    // Heterogeneous lookup, so a lookup by a view of the entry id allocates nothing.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    template <class V>
    using ByText = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

    ByText<engine::LaneId> lane_ids_;
    std::unordered_map<engine::LaneId, std::string> lane_effects_;  // always lane_ids_ reversed
    ByText<StoredLaneSpec> lane_specs_;
    std::uint32_t next_lane_id_ = 0;
};

}  // namespace qm::audio
