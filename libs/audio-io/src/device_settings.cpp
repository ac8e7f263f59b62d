#include <array>

#include <quillmarsh/audio-io/device_settings.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::audio {

std::string device_key_to_setting(const DeviceKey& key) {
    // The shared writer escapes exactly as the stored form asks: \" \\ \b \f \n \r \t, other
    // control characters as \u00xx, everything else unchanged.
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
    if (auto begun = reader.begin_array(); !begun) {
        return std::unexpected("not an array");
    }
    std::array<std::string, 3> parts;
    for (std::string& part : parts) {
        auto more = reader.next_element();
        if (!more || !*more) {
            return std::unexpected("fewer than three elements");
        }
        auto value = reader.read_string();
        if (!value) {
            return std::unexpected("an element is not a string");
        }
        part = std::string(*value);
    }
    if (auto more = reader.next_element(); !more || *more) {
        return std::unexpected("more than three elements");
    }
    if (auto end = reader.finish(); !end) {
        return std::unexpected("text after the array");
    }
    return DeviceKey{std::move(parts[0]), std::move(parts[1]), std::move(parts[2])};
}

namespace {

std::optional<DeviceKey> choice(std::string_view text) {
    if (text == kDefaultDeviceSetting) {
        return std::nullopt;
    }
    auto key = device_key_from_setting(text);
    return key ? std::optional<DeviceKey>(std::move(*key)) : std::nullopt;
}

}  // namespace

HostRequest device_choices_from_settings(std::optional<std::uint16_t> input_channel,
                                         std::string_view input, std::string_view main_output,
                                         std::string_view preview_output) {
    return HostRequest{.input_channel = input_channel,
                       .input = choice(input),
                       .main_output = choice(main_output),
                       .preview_output = choice(preview_output)};
}

}  // namespace qm::audio
