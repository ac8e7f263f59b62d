/*
 * Walks a JsonValue tree already in memory through pull calls: open a container, step to the next
 * element or key, then read or skip what it holds. One pointer, next_, holds the pending value;
 * next_element and next_key set it, and a successful read or skip clears it. A stack of frames
 * keeps the place in each open container, and stepping past the last item pops its frame. Frames
 * and next_ point into the tree, so the tree must stay alive and unchanged while it is read.
 */
#include <quillmarsh/json/json_tree_reader.hpp>

namespace qm {

std::unexpected<JsonError> JsonTreeReader::misuse() const {
    return std::unexpected(locate(JsonError(JsonErrorKind::ExpectedValue)));
}

JsonError JsonTreeReader::locate(JsonError error) const {
    if (position_) {
        error.at(*position_);
    }
    return error;
}

std::expected<JsonToken, JsonError> JsonTreeReader::peek() {
    if (next_ == nullptr) {
        return misuse();
    }
    switch (next_->kind()) {
        case JsonValue::Kind::Null:
            return JsonToken::Null;
        case JsonValue::Kind::Bool:
            return JsonToken::Bool;
        case JsonValue::Kind::Unsigned:
        case JsonValue::Kind::Negative:
        case JsonValue::Kind::Float:
            return JsonToken::Number;
        case JsonValue::Kind::String:
            return JsonToken::String;
        case JsonValue::Kind::Array:
            return JsonToken::Array;
        case JsonValue::Kind::Object:
            return JsonToken::Object;
    }
    return misuse();
}

// Clears next_ only when the kind matches, so after a failure the value is still pending and can
// be read as another kind or skipped.
std::expected<const JsonValue*, JsonError> JsonTreeReader::take(JsonValue::Kind kind) {
    if (next_ == nullptr || next_->kind() != kind) {
        return misuse();
    }
    return std::exchange(next_, nullptr);
}

std::expected<void, JsonError> JsonTreeReader::read_null() {
    auto value = take(JsonValue::Kind::Null);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return {};
}

std::expected<bool, JsonError> JsonTreeReader::read_bool() {
    auto value = take(JsonValue::Kind::Bool);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return *(*value)->as_bool();
}

std::expected<JsonNumber, JsonError> JsonTreeReader::read_number() {
    if (next_ == nullptr) {
        return misuse();
    }
    const JsonValue* value = std::exchange(next_, nullptr);
    if (const auto* u = value->as_unsigned()) {
        return JsonNumber(*u);
    }
    if (const auto* n = value->as_negative()) {
        return JsonNumber(*n);
    }
    if (const auto* f = value->as_float()) {
        return JsonNumber(*f);
    }
    // Puts the value back, so a mismatch leaves it pending just as a failed take does.
    next_ = value;
    return misuse();
}

std::expected<std::string_view, JsonError> JsonTreeReader::read_string() {
    auto value = take(JsonValue::Kind::String);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::string_view(*(*value)->as_string());
}

std::expected<void, JsonError> JsonTreeReader::begin_array() {
    auto value = take(JsonValue::Kind::Array);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // A non-null array marks an array frame; begin_object stores nullptr, which is how
    // next_element and next_key tell the two apart.
    frames_.push_back(Frame{.array = (*value)->as_array(), .index = 0, .member = {}, .end = {}});
    return {};
}

std::expected<bool, JsonError> JsonTreeReader::next_element() {
    if (frames_.empty() || frames_.back().array == nullptr) {
        return misuse();
    }
    Frame& frame = frames_.back();
    // With one element, the first call hands out element 0 and moves index to 1; the second finds
    // 1 equal to the size, closes the array and returns false.
    if (frame.index == frame.array->size()) {
        frames_.pop_back();
        return false;
    }
    next_ = &(*frame.array)[frame.index++];
    return true;
}

std::size_t JsonTreeReader::array_length() const noexcept {
    return frames_.empty() || frames_.back().array == nullptr ? 0 : frames_.back().array->size();
}

std::expected<void, JsonError> JsonTreeReader::begin_object() {
    auto value = take(JsonValue::Kind::Object);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    const JsonObject& object = *(*value)->as_object();
    frames_.push_back(
        Frame{.array = nullptr, .index = 0, .member = object.begin(), .end = object.end()});
    return {};
}

std::expected<std::optional<std::string_view>, JsonError> JsonTreeReader::next_key() {
    if (frames_.empty() || frames_.back().array != nullptr) {
        return misuse();
    }
    Frame& frame = frames_.back();
    if (frame.member == frame.end) {
        frames_.pop_back();
        // The empty optional means the object has ended, which differs from a member whose key is
        // empty text.
        return std::optional<std::string_view>();
    }
    const auto& [key, value] = *frame.member++;
    next_ = &value;
    return std::optional<std::string_view>(key);
}

std::expected<void, JsonError> JsonTreeReader::skip_value() {
    if (next_ == nullptr) {
        return misuse();
    }
    // No frame was pushed for the value, so forgetting the pointer skips its whole subtree.
    next_ = nullptr;
    return {};
}

std::expected<JsonValue, JsonError> JsonTreeReader::read_value() {
    if (next_ == nullptr) {
        return misuse();
    }
    // Copies the subtree, since the tree is only read through const pointers.
    return *std::exchange(next_, nullptr);
}

}  // namespace qm
