/*
 * Turns a device key into a JSON array of three strings and back. Host, id and name have no labels
 * in the text, so both functions must keep the same order or saved keys would load into the wrong
 * fields. Reading gives an error message instead of a partly filled key.
 */
#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::domain {

std::string device_key_to_setting(const DeviceKey& key) {
    JsonWriter w;
    w.begin_array();
    w.value(key.host);
    w.value(key.id);
    w.value(key.name);
    w.end_array();
    return std::move(w).take();
}

std::expected<DeviceKey, std::string> device_key_from_setting(std::string_view text) {
    JsonReader reader(text);
    const auto failed = [](const JsonError& e) { return std::unexpected(e.message()); };
    if (auto begun = reader.begin_array(); !begun) {
        return failed(begun.error());
    }
    DeviceKey key;
    // The order of these pointers ties each array position to its field.
    for (std::string* part : {&key.host, &key.id, &key.name}) {
        auto more = reader.next_element();
        if (!more) {
            return failed(more.error());
        }
        if (!*more) {
            return std::unexpected("a device key has three parts");
        }
        auto string = reader.read_string();
        if (!string) {
            return failed(string.error());
        }
        *part = *string;
    }
    // Only a fourth request shows whether the array ends here; without it, a longer array would
    // not be reported as having the wrong number of parts.
    auto more = reader.next_element();
    if (!more) {
        return failed(more.error());
    }
    if (*more) {
        return std::unexpected("a device key has three parts");
    }
    if (auto done = reader.finish(); !done) {
        return failed(done.error());
    }
    return key;
}

}  // namespace qm::domain
