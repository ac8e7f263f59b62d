/*
 * Handles complete values of any kind, either by building a tree or by checking and passing over
 * them. The tree reader recurses and writes each child directly into its slot in the parent, while
 * the skipper loops and keeps its own stack of open brackets. Both leave the depth as they found
 * it on success, so they can be used between the pull steps of an enclosing container.
 */
#include <quillmarsh/json/json_reader.hpp>

// Whole values: the tree reader and the skipper, both built on the reader's steps.
namespace qm {

// Recursion is bounded by the nesting limit, so the call stack stays shallow.
bool JsonReader::parse_into(JsonValue& out) {
    JsonToken token{};
    if (!peek_token(token)) {
        return false;
    }
    // These flags are local to each call, so the enclosing container's first_ is not disturbed.
    bool more = false;
    bool first = true;
    switch (token) {
        case JsonToken::Null:
            // `out` is not written for null, so callers must pass in a default-constructed value.
            return scan_literal("ull");
        case JsonToken::Bool: {
            const bool value = byte() == 't';
            out = value;
            return scan_literal(value ? "rue" : "alse");
        }
        case JsonToken::Number: {
            JsonNumber number;
            if (!scan_number(&number)) {
                return false;
            }
            out = std::visit([](auto n) { return JsonValue(n); }, number);
            return true;
        }
        case JsonToken::String: {
            std::string_view text;
            if (!scan_string<true>(text)) {
                return false;
            }
            // The text may view the scratch buffer, which a later string can overwrite, so the
            // tree takes its own copy.
            out = JsonValue(std::string(text));
            return true;
        }
        case JsonToken::Array: {
            if (!enter()) {
                return false;
            }
            out = JsonArray();
            JsonArray& array = *out.as_array();
            for (; array_step(first, more) && more; first = false) {
                if (!parse_into(array.emplace_back())) {
                    return false;
                }
            }
            // The loop ends on a closing bracket or on a failed step; the recorded failure decides
            // which result to return.
            --depth_;
            return !failure_;
        }
        case JsonToken::Object: {
            if (!enter()) {
                return false;
            }
            out = JsonObject();
            JsonObject& object = *out.as_object();
            std::string_view key;
            for (; object_step<true>(first, key, more) && more; first = false) {
                // Keys often come in order already: the hint makes that case cheap.
                const std::size_t size = object.size();
                JsonValue& value = object.try_emplace(object.end(), std::string(key))->second;
                // An unchanged size means that the key was already present. Without the reset,
                // {"a":1,"a":null} would keep the 1, since parsing null assigns nothing.
                if (object.size() == size) {
                    value = JsonValue();  // a repeated key: the last value counts
                }
                if (!parse_into(value)) {
                    return false;
                }
            }
            --depth_;
            return !failure_;
        }
    }
    return false;
}

// Iterative: `open_` records the containers it is inside, so any depth is fine unless the
// nesting limit counts.
bool JsonReader::skip(bool within_limit) {
    // An earlier skip that failed may have left brackets behind.
    open_.clear();
    bool first = false;
    bool more = false;
    std::string_view ignored;
    for (;;) {
        JsonToken token{};
        if (!peek_token(token)) {
            return false;
        }
        if (token == JsonToken::Array || token == JsonToken::Object) {
            // Containers opened by pull calls count in depth_ and those opened here in open_, so
            // the limit applies to their sum.
            if (within_limit && depth_ + open_.size() == max_depth) {
                return fail_here(JsonErrorKind::RecursionLimitExceeded);
            }
            open_ += static_cast<char>(byte());
            ++pos_;
            first = true;
        } else if (!scan_scalar(token)) {
            return false;
        } else {
            first = false;
        }
        // Close what ends here, until a value follows or nothing is open.
        for (;;) {
            if (open_.empty()) {
                return true;
            }
            const bool stepped = open_.back() == '[' ? array_step(first, more)
                                                     : object_step<false>(first, ignored, more);
            if (!stepped) {
                return false;
            }
            if (more) {
                break;
            }
            open_.pop_back();
            // The container just closed was itself an element of its parent, so the parent must
            // now see a comma or its own end. In [[],1] this makes the outer step consume the
            // comma before the 1.
            first = false;
        }
    }
}

std::expected<void, JsonError> JsonReader::skip_value() {
    if (!skip(false)) {
        return error();
    }
    return {};
}

// Unlike skip_value, this refuses nesting beyond the limit, as read_value does.
std::expected<void, JsonError> JsonReader::pass_value() {
    if (!skip(true)) {
        return error();
    }
    return {};
}

std::expected<JsonValue, JsonError> JsonReader::read_value() {
    JsonValue value;
    if (!parse_into(value)) {
        return error();
    }
    return value;
}

std::expected<JsonValue, JsonError> read_json(std::string_view text) {
    JsonReader reader(text);
    auto value = reader.read_value();
    if (!value) {
        return value;
    }
    // Rejects anything but white space after the value. Strings and keys were copied, so the
    // returned tree does not depend on `text`.
    if (auto end = reader.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return value;
}

}  // namespace qm
