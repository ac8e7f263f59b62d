/*
 * Reads the lists in OBS's answers into plain values and searches lists for a text. The two list
 * readers keep the order of the answer and pass over an entry without a text name, so one odd
 * entry does not spoil the rest. The two searches move the caller's iterator forward.
 */
#include <algorithm>

#include <quillmarsh/obs/obs_answer_readers.hpp>

namespace qm::obs {

std::vector<std::string> input_names_of_kind(std::span<const JsonValue> inputs,
                                             std::string_view kind) {
    std::vector<std::string> names;
    for (const JsonValue& input : inputs) {
        const JsonValue* name = input.find("inputName");
        if (name == nullptr || !name->is_string()) {
            continue;
        }
        const JsonValue* input_kind = input.find("inputKind");
        // An entry without a readable kind counts as a match; only a kind that is text and differs
        // drops it.
        if (input_kind == nullptr || !input_kind->is_string() || *input_kind->as_string() == kind) {
            names.push_back(*name->as_string());
        }
    }
    return names;
}

std::vector<SceneItem> scene_items(std::span<const JsonValue> items) {
    std::vector<SceneItem> found;
    for (const JsonValue& item : items) {
        const JsonValue* name = item.find("sourceName");
        if (name == nullptr || !name->is_string()) {
            continue;
        }
        SceneItem entry{.name = *name->as_string()};
        if (const JsonValue* kind = item.find("inputKind"); kind != nullptr && kind->is_string()) {
            entry.kind = *kind->as_string();
        }
        if (const JsonValue* enabled = item.find("sceneItemEnabled");
            enabled != nullptr && enabled->is_bool()) {
            entry.enabled = *enabled->as_bool();
        }
        if (const JsonValue* id = item.find("sceneItemId"); id != nullptr) {
            // The bound keeps the cast from wrapping: an unsigned id above INT64_MAX is not
            // stored.
            if (const std::uint64_t* value = id->as_unsigned();
                value != nullptr && *value <= static_cast<std::uint64_t>(INT64_MAX)) {
                entry.item_id = static_cast<std::int64_t>(*value);
            } else if (const std::int64_t* negative = id->as_negative()) {
                entry.item_id = *negative;
            }
        }
        found.push_back(std::move(entry));
    }
    return found;
}

// Leaves `at` one past the match, or at `end` without one, so a further call resumes from there.
// Elements that are not text are stepped over.
bool json_array_has_text(JsonArray::const_iterator& at, JsonArray::const_iterator end,
                         std::string_view text) {
    while (at != end) {
        const std::string* value = at->as_string();
        ++at;
        if (value != nullptr && *value == text) {
            return true;
        }
    }
    return false;
}

bool texts_have(std::vector<std::string>::const_iterator& at,
                std::vector<std::string>::const_iterator end, std::string_view text) {
    while (at != end) {
        // Compared before the advance, so the match itself is consumed: looking for "b" in a, b, c
        // leaves `at` on c, and a following search for "a" finds nothing.
        const bool equal = *at == text;
        ++at;
        if (equal) {
            return true;
        }
    }
    return false;
}

}  // namespace qm::obs
