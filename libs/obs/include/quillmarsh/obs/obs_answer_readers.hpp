#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/obs/obs_records.hpp>

// Readers of OBS's answers for the set-up step machine. None fails: what does not have the
// expected shape is passed over.
//
//     auto names = input_names_of_kind(*inputs, "wasapi_process_output_capture");
//     auto items = scene_items(*list);
//     auto at = kinds.begin();
//     bool has = json_array_has_text(at, kinds.end(), "wasapi_process_output_capture");
namespace qm::obs {

// The "inputName" texts of a GetInputList answer's objects whose "inputKind" is `kind` or is not
// a text (missing included), in the list's order; entries without a text name are left out.
std::vector<std::string> input_names_of_kind(std::span<const JsonValue> inputs,
                                             std::string_view kind);

// One item per object of a GetSceneItemList answer with a text "sourceName", in the list's
// order: its "inputKind" when a text, whether it is shown ("sceneItemEnabled" false hides it)
// and its "sceneItemId" when an integer.
std::vector<SceneItem> scene_items(std::span<const JsonValue> items);

// Advances `at` until an element is a text equal to `text` (byte for byte): true when found,
// `at` then just behind it; false at the end.
bool json_array_has_text(JsonArray::const_iterator& at, JsonArray::const_iterator end,
                         std::string_view text);

// The same over plain texts.
bool texts_have(std::vector<std::string>::const_iterator& at,
                std::vector<std::string>::const_iterator end, std::string_view text);

}  // namespace qm::obs
