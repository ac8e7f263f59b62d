/*
 * Checks how device choices are kept as text: a key becomes a compact JSON array of three strings,
 * and reading it back gives the same key. Text of another shape yields no key, which the request
 * builder turns into the system default for that role alone.
 */
#include <gtest/gtest.h>

#include <quillmarsh/audio-io/device_settings.hpp>

namespace qm::audio {
namespace {

using domain::device_key_from_setting;
using domain::device_key_to_setting;
using domain::DeviceKey;

TEST(DeviceSettings, KeysRoundTripThroughTheStoredText) {
    const struct {
        DeviceKey key;
        const char* text;
    } cases[] = {
        {{"ALSA", "hw:1,0", "USB Mic"}, R"(["ALSA","hw:1,0","USB Mic"])"},
        {{"WASAPI", "{0.0.1}\"x", "Micrófono"}, R"(["WASAPI","{0.0.1}\"x","Micrófono"])"},
        {{"h", "a\\b", "tab\there\n"}, R"(["h","a\\b","tab\there\n"])"},
        {{"h", std::string("\x01\x1f", 2), ""}, R"(["h","\u0001\u001f",""])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_key_to_setting(c.key), c.text);
        auto back = device_key_from_setting(c.text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_EQ(*back, c.key);
    }
}

TEST(DeviceSettings, ReaderAcceptsAnyJsonOfTheShape) {
    const DeviceKey expected{"a", "b", "c"};
    for (const char* text : {" \n[ \"a\" ,\t\"b\",\r\n \"c\" ] \n", R"(["\u0061","b","c"])"}) {
        auto key = device_key_from_setting(text);
        ASSERT_TRUE(key.has_value()) << text;
        EXPECT_EQ(*key, expected);
    }
}

TEST(DeviceSettings, AnythingElseMeansTheSystemDefault) {
    const DeviceKey key{"a", "b", "c"};
    const std::string valid = device_key_to_setting(key);
    for (const char* text :
         {"", "Default", " default", "default ", R"(["a","b"])", R"(["a","b","c","d"])",
          R"(["a",1,"c"])", R"(["a","b","c"] x)", R"({"a":1})", "[", "null"}) {
        EXPECT_FALSE(device_key_from_setting(text).has_value()) << text;
        // The bad text goes to input and main while the preview gets a valid key, so a rejected
        // setting must not disturb its neighbour.
        const HostRequest request = device_choices_from_settings(std::nullopt, text, text, valid);
        EXPECT_EQ(request.input, std::nullopt) << text;
        EXPECT_EQ(request.main_output, std::nullopt) << text;
        EXPECT_EQ(request.preview_output, key) << text;
    }
    const HostRequest request = device_choices_from_settings(3, "default", valid, "default");
    EXPECT_EQ(request, (HostRequest{.input_channel = 3, .main_output = key}));
}

}  // namespace
}  // namespace qm::audio
