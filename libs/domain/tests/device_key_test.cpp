/*
 * Checks the text form in which a device key is stored: a JSON array of exactly three strings.
 * Writing yields one compact spelling, while reading also accepts other valid JSON spellings of
 * the same key and returns no value for anything else.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/domain/device_key.hpp>

namespace {

using qm::domain::device_key_from_setting;
using qm::domain::device_key_to_setting;
using qm::domain::DeviceKey;

TEST(DeviceKey, CanonicalTextEscapesOnlyWhatJsonRequires) {
    const struct {
        DeviceKey key;
        const char* text;
    } cases[] = {
        {{"WASAPI", "{0.0.1}.{ab\"cd}", "Mikrofon (Große \\ Kamera)"},
         R"x(["WASAPI","{0.0.1}.{ab\"cd}","Mikrofon (Große \\ Kamera)"])x"},
        {{"ALSA", "hw:1,0", "USB\tMic\n\x01"}, R"x(["ALSA","hw:1,0","USB\tMic\n\u0001"])x"},
        {{"", "", ""}, R"x(["","",""])x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_key_to_setting(c.key), c.text);
        EXPECT_EQ(device_key_from_setting(c.text), c.key) << c.text;
    }
}

TEST(DeviceKey, ReaderAcceptsJsonSpacingAndEscapes) {
    const DeviceKey expected{"ALSA", "hw:1", "Mic é"};
    for (const char* text : {" \n[ \"ALSA\" ,\r\n\t\"hw:1\",  \"Mic \\u00e9\" ] \n",
                             "[\"\\u0041LSA\",\"hw:1\",\"Mic é\"]"}) {
        EXPECT_EQ(device_key_from_setting(text), expected) << text;
    }
}

TEST(DeviceKey, EverythingElseIsAnError) {
    for (const char* text :
         {"", "default", "Default", " default", "[]", R"x(["a","b"])", R"(["a","b","c","d"])x",
          R"x(["a",1,"c"])", R"({"host":"a"})", R"(["a","b","c"] x)", R"(["a","b","c")x"}) {
        EXPECT_FALSE(device_key_from_setting(text).has_value()) << text;
    }
}

}  // namespace
