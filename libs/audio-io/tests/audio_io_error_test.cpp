/*
 * Pins the exact text and classification of audio errors. The first three tests compare debug_text
 * output, compact and multi-line, character by character, so a change in spacing, commas or
 * escaping fails them. The last two map stream error kinds to a fault and a description, and turn
 * a stream error into a backend failure.
 */
#include <gtest/gtest.h>

#include <quillmarsh/audio-io/audio_io_error.hpp>

#include "debug_text.hpp"

namespace qm::audio {
namespace {

using domain::DeviceKey;

TEST(AudioIoError, DebugFormsOfEveryVariant) {
    // The quotes in the name make the last row check escaping inside a nested struct: each must
    // come out with a backslash before it.
    const DeviceKey key{"ALSA", "hw:1", "Mic \"2\""};
    const struct {
        AudioIoError error;
        const char* compact;
    } cases[] = {
        {FormatMismatch{.engine = 48000, .device = 44100},
         "FormatMismatch { engine: 48000, device: 44100 }"},
        {BackendFailure{"no supported stream config"}, "Backend(\"no supported stream config\")"},
        {BridgeError{"resampler: bad"}, "Bridge(BridgeError(\"resampler: bad\"))"},
        {DeviceUnavailable{key},
         "DeviceUnavailable(DeviceKey { host: \"ALSA\", id: \"hw:1\", name: \"Mic \\\"2\\\"\" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_text(c.error), c.compact);
    }
}

TEST(AudioIoError, AlternateFormPutsEachFieldOnItsOwnLine) {
    EXPECT_EQ(debug_text(AudioIoError{FormatMismatch{.engine = 48000, .device = 44100}}, true),
              "FormatMismatch {\n    engine: 48000,\n    device: 44100,\n}");
    // Each nesting level adds four spaces: the key sits at four, its fields at eight, and every
    // entry ends in a comma, even the last.
    EXPECT_EQ(debug_text(AudioIoError{DeviceUnavailable{{"h", "i", "n"}}}, true),
              "DeviceUnavailable(\n    DeviceKey {\n        host: \"h\",\n        id: \"i\",\n"
              "        name: \"n\",\n    },\n)");
    EXPECT_EQ(debug_text(AudioIoError{BridgeError{"x"}}, true),
              "Bridge(\n    BridgeError(\n        \"x\",\n    ),\n)");
}

TEST(AudioIoError, TextsEscapeControlCharactersAndKeepUnicode) {
    // The hex escape ends at é only because that is no hex digit; a letter from a to f there would
    // be read into it.
    EXPECT_EQ(debug_text(DeviceKey{"a\\b\n\t\x01é", "i", "n"}),
              "DeviceKey { host: \"a\\\\b\\n\\t\\u{1}é\", id: \"i\", name: \"n\" }");
}

TEST(StreamErrorKinds, TextsAndFaults) {
    const struct {
        // Plain integers tie each text to the enumerator's numeric value, so reordering the enum
        // fails here. 200 lies outside the 0 to 13 counted below and must act like 13.
        int kind;
        StreamFault fault;
        const char* text;
    } cases[] = {
        {0, StreamFault::Failed,
         "The requested device is temporarily busy. Another application or stream may be using "
         "it."},
        {1, StreamFault::Advisory,
         "The audio route changed. The stream was automatically rerouted to a different device."},
        {2, StreamFault::Failed,
         "The requested audio device is not available. It may have been disconnected."},
        {6, StreamFault::Advisory,
         "Real-time scheduling was refused for the audio thread. Audio may be subject to "
         "increased latency or glitches under load."},
        {11, StreamFault::Xrun, "A buffer underrun or overrun occurred."},
        {12, StreamFault::Failed, "The audio backend returned an unclassified error."},
        {13, StreamFault::Failed, "An error occurred."},
        {200, StreamFault::Failed, "An error occurred."},
    };
    for (const auto& c : cases) {
        const auto kind = static_cast<StreamErrorKind>(c.kind);
        EXPECT_EQ(stream_fault(kind), c.fault) << c.kind;
        EXPECT_EQ(description(kind), c.text) << c.kind;
    }
    int failed = 0;
    for (int k = 0; k < 14; ++k) {
        // Each comparison adds 0 or 1: of the 14 kinds, 1, 6 and 11 add nothing, which leaves 11.
        // A kind numbered 14 or higher is not counted until the loop's bound grows.
        failed += stream_fault(static_cast<StreamErrorKind>(k)) == StreamFault::Failed;
    }
    EXPECT_EQ(failed, 11);  // all but route change, refused real time and xrun
}

TEST(StreamErrorKinds, BackendFailureUsesTheMessageOrTheDescription) {
    // A message that came with the error is kept as it is, in place of the kind's general text.
    EXPECT_EQ(backend_failure({StreamErrorKind::DeviceBusy, "pa: busy"}).message, "pa: busy");
    EXPECT_EQ(backend_failure({StreamErrorKind::InvalidArgument, ""}).message,
              "Invalid input or argument.");
}

}  // namespace
}  // namespace qm::audio
