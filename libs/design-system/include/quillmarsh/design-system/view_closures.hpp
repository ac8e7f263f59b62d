#pragma once

// The small closures views hand their widgets, each owning copies of what it needs: the knob
// slider's key handler, the texts a slider shows for its value, and the length limit of the
// chat message editor. (The toggle's key handler is `toggle_key_handler`, beside the switch.)
//
//     auto keys = ds::slider_key_handler<Msg>(value, 1.0f, 0.0f, 100.0f, on_change, Msg{Saved{}});
//     bool ok = ds::editor_accepts(text, selected, ds::EditorEdit{ds::EditorEdit::Paste, pasted},
//                                  300);

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/widgets/focus_ring.hpp>
#include <quillmarsh/domain/param_spec.hpp>

namespace qm::ds {

// The value a key moves a slider to: ArrowDown and ArrowLeft one step down, ArrowRight and
// ArrowUp one step up, End to the maximum, Home to the minimum, clamped to [lo, hi] (lo <= hi);
// nothing for other keys or when the value would not change by more than 1.1920929e-7.
std::optional<float> slider_key_value(const ui::Key& key, float value, float step, float lo,
                                      float hi);

template <typename M>
using ValueHandler = std::shared_ptr<const std::function<M(float)>>;

// The knob slider's focus-ring handler: the change handler's message for the new value, then
// the release message when there is one.
template <typename M>
KeyHandler slider_key_handler(float value, float step, float lo, float hi,
                              ValueHandler<M> on_change, std::optional<M> on_release) {
    return [=](const ui::Key& key) {
        std::vector<ui::Message> out;
        if (!on_change) {
            return out;
        }
        if (const auto next = slider_key_value(key, value, step, lo, hi)) {
            out.emplace_back((*on_change)(*next));
            if (on_release) {
                out.emplace_back(*on_release);
            }
        }
        return out;
    };
}

// A slider's value as its shortest decimal text that reads back to the same float ("0.5", "3").
std::string default_value_text(float value);
// An effect parameter's slider value as shown: a range parameter's position turned back into
// its stored value (negated and clamped as the parameter says) and formatted; a choice's label.
std::string parameter_value_text(const domain::ParamSpec& spec, float value);

// What an edit of the chat message editor adds, for the length limit.
struct EditorEdit {
    enum Kind { Insert, NewLine, Paste, Indent, Other };
    Kind kind = Other;
    // The pasted text (Paste only).
    std::string_view text{};
};

// Whether the editor may apply the edit and stay within `limit` characters (Unicode scalar
// values): inserts and new lines add one, a paste its length, an indent is refused, everything
// else (deleting, moving, selecting) is admitted. The selection is replaced by the edit.
bool editor_accepts(std::string_view content, std::size_t selected_chars, const EditorEdit& edit,
                    std::size_t limit);

}  // namespace qm::ds
