/*
 * Translates the stored texts of the device settings into the HostRequest that resolve_devices
 * works on.
 */
#include <quillmarsh/audio-io/device_settings.hpp>

namespace qm::audio {
namespace {

std::optional<domain::DeviceKey> choice(std::string_view text) {
    if (text == domain::default_device_word) {
        return std::nullopt;
    }
    // Text that cannot be read as a key gives the same nullopt as the default word, so
    // resolve_role takes the system default and reports nothing missing.
    auto key = domain::device_key_from_setting(text);
    return key ? std::optional<domain::DeviceKey>(std::move(*key)) : std::nullopt;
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
