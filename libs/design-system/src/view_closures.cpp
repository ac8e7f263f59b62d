/*
 * Turns key presses into slider values, formats values as text and decides whether a text edit
 * fits a length limit. The functions keep no state and work from their arguments alone. An empty
 * result from the slider function means that the key leaves the value as it is.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/design-system/view_closures.hpp>

namespace qm::ds {

std::optional<float> slider_key_value(const ui::Key& key, float value, float step, float lo,
                                      float hi) {
    const auto* named = std::get_if<ui::NamedKey>(&key);
    if (named == nullptr) {
        return std::nullopt;
    }
    float next = 0.0f;
    switch (*named) {
        case ui::NamedKey::ArrowDown:
        case ui::NamedKey::ArrowLeft:
            next = value - step;
            break;
        case ui::NamedKey::ArrowUp:
        case ui::NamedKey::ArrowRight:
            next = value + step;
            break;
        case ui::NamedKey::End:
            next = hi;
            break;
        case ui::NamedKey::Home:
            next = lo;
            break;
        default:
            return std::nullopt;
    }
    // A step past the end lands on the end: 9.5 plus 1 with hi at 10 gives 10. std::clamp needs lo
    // <= hi.
    next = std::clamp(next, lo, hi);
    // The negated test also catches a NaN difference, which counts as no change.
    if (!(std::fabs(next - value) > 1.1920929e-7f)) {
        return std::nullopt;
    }
    return next;
}

std::string default_value_text(float value) {
    return shortest_text(value);
}

std::string parameter_value_text(const domain::ParamSpec& spec, float value) {
    if (spec.range() != nullptr) {
        return spec.format_value(spec.from_display(value));
    }
    return spec.format_value(value);
}

bool editor_accepts(std::string_view content, std::size_t selected_chars, const EditorEdit& edit,
                    std::size_t limit) {
    std::size_t added = 0;
    switch (edit.kind) {
        case EditorEdit::Insert:
        case EditorEdit::NewLine:
            added = 1;
            break;
        case EditorEdit::Paste:
            added = count_scalars(edit.text);
            break;
        case EditorEdit::Indent:
            return false;
        case EditorEdit::Other:
            return true;
    }
    // An insertion replaces the selection, so that part is not counted; the min keeps the unsigned
    // subtraction from wrapping. With 10 characters, 3 selected and 5 pasted, 12 must fit the
    // limit.
    const std::size_t kept =
        count_scalars(content) - std::min(selected_chars, count_scalars(content));
    return kept + added <= limit;
}

}  // namespace qm::ds
