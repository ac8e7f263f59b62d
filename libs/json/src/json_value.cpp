/*
 * Offers lookups on a JSON value that answer a wrong kind with an empty result.
 */
#include <quillmarsh/json/json_value.hpp>

namespace qm {

std::optional<double> JsonValue::number() const noexcept {
    switch (kind()) {
        case Kind::Unsigned:
            // Integers above 2^53 may round: 9007199254740993 becomes 9007199254740992.
            return static_cast<double>(*as_unsigned());
        case Kind::Negative:
            return static_cast<double>(*as_negative());
        case Kind::Float:
            return *as_float();
        default:
            return std::nullopt;
    }
}

// Null means either not an object or no such key.
const JsonValue* JsonValue::find(std::string_view key) const noexcept {
    const JsonObject* object = as_object();
    if (object == nullptr) {
        return nullptr;
    }
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

}  // namespace qm
