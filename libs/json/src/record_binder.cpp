/*
 * Gives the binding code matching overloads for the text reader and the tree reader, plus the
 * wording for records read from arrays.
 */
#include <quillmarsh/json/record_binder.hpp>

namespace qm::binding {

std::string positional_expected(std::string_view name, std::size_t count) {
    std::string text(name);
    text += " with ";
    text += std::to_string(count);
    text += count == 1 ? " element" : " elements";
    return text;
}

JsonError extra_values(JsonReader& reader) {
    return reader.locate(JsonError(JsonErrorKind::TrailingCharacters));
}

// Must run while the array is still open, because array_length gives 0 once its frame is popped.
JsonError extra_values(JsonTreeReader& reader) {
    return reader.locate(
        JsonError::invalid_length(reader.array_length(), "fewer elements in array"));
}

std::optional<JsonPosition> position_of(const JsonReader& reader) {
    // The error is a throwaway, made only to carry the position back out.
    return reader.locate(JsonError(JsonErrorKind::ExpectedValue)).position();
}

std::optional<JsonPosition> position_of(const JsonTreeReader& reader) {
    return reader.locate(JsonError(JsonErrorKind::ExpectedValue)).position();
}

}  // namespace qm::binding
