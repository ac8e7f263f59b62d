/*
 * Checks how settings are turned into TOML text and back. The writer is held to exact output, down
 * to the quoting of each text and the order of the profiles. The reader is checked at two levels:
 * read_raw_settings keeps apart what was absent, unusable or given, and deserialize_settings
 * yields finished settings with defaults filled in and values cleaned up. One unusable value costs
 * just its own key, while a broken, too deep or too large document fails as a whole with an error
 * text. The tests share no state, and many are tables of cases run by one loop.
 */
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/platform/settings_file.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace {

using namespace qm::domain;
using qm::platform::deserialize_settings;
using qm::platform::read_raw_settings;
using qm::platform::serialize_settings;

TEST(SettingsFile, DefaultsWriteTheDefaultFileByteForByte) {
    // The macro must expand to a string literal, because the file name is joined to it at compile
    // time.
    const std::string fixture =
        qm::testing::read_bytes(QM_PLATFORM_FIXTURES "/default-settings.toml");
    // An empty document also reads as the defaults, so without this check the last expectation
    // could pass with no fixture content at all.
    ASSERT_FALSE(fixture.empty());
    // A failed write turns into the text "(failed)", which shows up as an ordinary mismatch
    // instead of an access to a missing value.
    EXPECT_EQ(serialize_settings(Settings{}).value_or("(failed)"), fixture);
    EXPECT_EQ(deserialize_settings(fixture), Settings{});
}

TEST(SettingsFile, EveryValueFormInItsPlace) {
    Settings s;
    s.schema_version = 7;  // written as given: the writer does not normalise
    s.theme = Theme::Dark;
    s.reduce_motion = true;
    // Holds double quotes and backslashes but no apostrophe, so it is written between apostrophes
    // with nothing escaped.
    s.audio.input_device = R"(["ALSA","hw:1","Mic \"USB\""])";
    s.audio.main_output_device = "Speakers";
    // With an apostrophe in the text the literal form is ruled out, so the backslash and the
    // double quote are escaped.
    s.audio.preview_output_device = "it's \\ both \"";
    // nan does not equal itself, which does no harm here because the test compares text and not
    // settings.
    s.audio.activation_sound_volume = std::numeric_limits<float>::quiet_NaN();
    s.audio.input_channel = InputChannel::channel(1);
    s.audio.input_gain_db = -std::numeric_limits<float>::infinity();
    s.streaming.setup = StreamSetup::Dismissed;
    // The tab is written as it is: the expected line holds a real tab between the quotes, not an
    // escape.
    s.streaming.obs_host = "tab\there";
    s.streaming.obs_port = 4456;
    s.voice_profiles["b"] = {182.5f};
    s.voice_profiles["a.b c"] = {24.0f};
    s.voice_profiles["A-z_0"] = {-12.0f};
    s.voice_profiles["q\"\\"] = {0.1f};
    // Very small and very large numbers are written out in full, without an exponent: 1e-7 becomes
    // 0.0000001, and 3.4e38 below becomes a 39-digit number followed by ".0".
    s.voice_profiles[""] = {1e-7f};
    s.voice_profiles["\xC3\xA9"] = {3.4e38f};
    // Profiles come out sorted by the bytes of their keys, not in the order they were added: the
    // empty key, "A-z_0", "a.b c", "b", the key with the quote, then "é", whose first byte is
    // 0xC3. Keys made of ASCII letters, digits, "-" and "_" stand bare; the others, the empty one
    // too, are quoted. Whole numbers keep a ".0" so that they stay floats in TOML.
    EXPECT_EQ(serialize_settings(s).value_or("(failed)"), R"x(schema_version = 7
theme = "dark"
reduce_motion = true

[audio]
input_device = '["ALSA","hw:1","Mic \"USB\""]'
main_output_device = "Speakers"
preview_output_device = "it's \\ both \""
activation_sound_volume = nan
input_channel = 1
input_gain_db = -inf

[streaming]
setup = "dismissed"
obs_host = "tab	here"
obs_port = 4456

[voice_profiles.""]
median_f0_hz = 0.0000001

[voice_profiles.A-z_0]
median_f0_hz = -12.0

[voice_profiles."a.b c"]
median_f0_hz = 24.0

[voice_profiles.b]
median_f0_hz = 182.5

[voice_profiles.'q"\']
median_f0_hz = 0.1

[voice_profiles."é"]
median_f0_hz = 340000000000000000000000000000000000000.0
)x");
}

// The order of preference is a plain double-quoted string, then an apostrophe string, then a
// double-quoted one with escapes. The apostrophe form has no escapes, so it cannot hold an
// apostrophe or a line break: C:\mics gets it, while "it's" and the text with a line break do not.
TEST(SettingsFile, TextsTakeTheFirstStringFormThatHoldsThem) {
    // The case with the NUL character gives its length, 9, because a string made from the bare
    // literal would end after "nul".
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {"plain é 🎙", R"("plain é 🎙")"},
        {"", R"("")"},
        {"say \"hi\"", R"('say "hi"')"},
        {"C:\\mics", R"('C:\mics')"},
        {"it's", R"("it's")"},
        {"it's \"x\"", R"("it's \"x\"")"},
        {"line\nbreak", R"("line\nbreak")"},
        {std::string("nul\0del\x7f\x1b", 9), R"("nul\u0000del\u007F\u001B")"},
        {"'\\'\r", R"("'\\'\r")"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.streaming.obs_host = "x" + c.text;  // a leading letter keeps it from being trimmed
        s.voice_profiles[c.text] = {100.0f};
        const auto text = serialize_settings(s);
        ASSERT_TRUE(text) << c.text;
        const std::string written(c.written);
        // Puts the "x" behind the opening quote, whichever quote it is: 'say "hi"' becomes 'xsay
        // "hi"'.
        const std::string host_line =
            "obs_host = " + written.substr(0, 1) + "x" + written.substr(1);
        // The line breaks on both sides make sure that the whole line matches, not just a part of
        // it.
        EXPECT_NE(text->find("\n" + host_line + "\n"), std::string::npos) << *text;
        // The same forms quote a key; the empty key and plain words are covered above.
        if (!c.text.empty() && c.text != "plain é 🎙") {
            EXPECT_NE(text->find("[voice_profiles." + written + "]"), std::string::npos) << *text;
        }
        const auto read = deserialize_settings(*text);
        ASSERT_TRUE(read) << read.error().message() << "\n" << *text;
        // Reading returns cleaned-up settings, so `s` goes through the same clean-up before the
        // two are compared.
        EXPECT_EQ(*read, s.sanitized()) << *text;
    }
}

// The byte 0xFF does not occur in UTF-8, and 0xC3 starts a two-byte letter whose second byte is
// lacking. One such text, whether a value or a key, makes the whole write fail, so no partial
// document comes back.
TEST(SettingsFile, TextThatIsNotUtf8CannotBeWritten) {
    Settings bad_device;
    bad_device.audio.input_device = "mic\xFF";
    Settings bad_key;
    bad_key.voice_profiles["\xC3"] = {100.0f};
    for (const Settings& s : {bad_device, bad_key}) {
        const auto text = serialize_settings(s);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error(), "an error occurred when writing a value");
    }
}

// A value of the wrong type, or an integer out of range, leaves its key at the default and the
// rest of the document still counts. Finite volumes and gains are clamped instead: volume 2
// becomes 1, -0.5 becomes 0, and gain 30 becomes 24. A volume of nan or a gain of -inf has no
// nearest limit and gives the default.
TEST(SettingsFile, ReadingIsLenientKeyByKey) {
    // `expected` changes a fresh set of defaults, so an empty function means that the document
    // must read as the plain defaults.
    const struct {
        const char* what;
        const char* document;
        std::function<void(Settings&)> expected;  // applied to the defaults
    } cases[] = {
        {"empty file", "", [](Settings&) {}},
        {"no streaming table", "theme = \"light\"\n", [](Settings& s) { s.theme = Theme::Light; }},
        {"streaming with the port alone", "[streaming]\nobs_port = 4456\n",
         [](Settings& s) { s.streaming.obs_port = 4456; }},
        {"theme capitalised", "theme = \"Dark\"\n", [](Settings&) {}},
        {"theme as number", "theme = 2\n", [](Settings&) {}},
        {"reduce_motion as string", "reduce_motion = \"true\"\n", [](Settings&) {}},
        {"reduce_motion", "reduce_motion = true\n", [](Settings& s) { s.reduce_motion = true; }},
        {"schema version 7", "schema_version = 7\n", [](Settings&) {}},
        {"schema version negative", "schema_version = -1\ntheme = \"dark\"\n",
         [](Settings& s) { s.theme = Theme::Dark; }},
        {"channel 1", "[audio]\ninput_channel = 1\n",
         [](Settings& s) { s.audio.input_channel = InputChannel::channel(1); }},
        {"channel 65535", "[audio]\ninput_channel = 65535\n",
         [](Settings& s) { s.audio.input_channel = InputChannel::channel(65535); }},
        {"channel as string", "[audio]\ninput_channel = \"1\"\n", [](Settings&) {}},
        {"channel as float", "[audio]\ninput_channel = 1.0\n", [](Settings&) {}},
        {"channel negative", "[audio]\ninput_channel = -1\n", [](Settings&) {}},
        {"channel too large", "[audio]\ninput_channel = 70000\n", [](Settings&) {}},
        {"channel Mix", "[audio]\ninput_channel = \"Mix\"\ninput_gain_db = 3\n",
         [](Settings& s) { s.audio.input_gain_db = 3.0f; }},
        {"port 0", "[streaming]\nobs_port = 0\n", [](Settings&) {}},
        {"port too large", "[streaming]\nobs_port = 70000\n", [](Settings&) {}},
        {"port as string", "[streaming]\nobs_port = \"8080\"\n", [](Settings&) {}},
        {"port as float", "[streaming]\nobs_port = 8080.0\n", [](Settings&) {}},
        {"port 8080", "[streaming]\nobs_port = 8080\n",
         [](Settings& s) { s.streaming.obs_port = 8080; }},
        {"setup words", "[streaming]\nsetup = \"done\"\nobs_host = \"  obs.lan \"\n",
         [](Settings& s) {
             s.streaming.setup = StreamSetup::Done;
             // Spaces around the host are trimmed, whereas a device name keeps them: " x " stays "
             // x " in the device case further down.
             s.streaming.obs_host = "obs.lan";
         }},
        {"setup unknown", "[streaming]\nsetup = \"Done\"\n", [](Settings&) {}},
        {"volume 2", "[audio]\nactivation_sound_volume = 2\n",
         [](Settings& s) { s.audio.activation_sound_volume = 1.0f; }},
        {"volume -0.5", "[audio]\nactivation_sound_volume = -0.5\n",
         [](Settings& s) { s.audio.activation_sound_volume = 0.0f; }},
        {"volume nan", "[audio]\nactivation_sound_volume = nan\n", [](Settings&) {}},
        {"volume as string", "[audio]\nactivation_sound_volume = \"0.5\"\n", [](Settings&) {}},
        {"gain 30", "[audio]\ninput_gain_db = 30.0\n",
         [](Settings& s) { s.audio.input_gain_db = 24.0f; }},
        {"gain -inf", "[audio]\ninput_gain_db = -inf\n", [](Settings&) {}},
        {"blank device", "[audio]\ninput_device = \"   \"\nmain_output_device = \" x \"\n",
         [](Settings& s) { s.audio.main_output_device = " x "; }},
        {"device as number", "[audio]\npreview_output_device = 3\n", [](Settings&) {}},
        {"device key with quotes", "[audio]\ninput_device = '[\"A\",\"i\\\"d\",\"n\"]'\n",
         [](Settings& s) { s.audio.input_device = R"(["A","i\"d","n"])"; }},
        {"audio as number", "audio = 3\n[streaming]\nobs_port = 1\n",
         [](Settings& s) { s.streaming.obs_port = 1; }},
        {"unknown keys",
         "Theme = \"dark\"\n[audio]\nextra = 1\ninput_gain_db = 1\n[extra]\na = 1\n",
         [](Settings& s) { s.audio.input_gain_db = 1.0f; }},
        {"audio by position", "audio = [\"mic\", 5, \"pv\", 0.5]\n",
         [](Settings& s) {
             // A table may also be given as an array whose items fill the fields in order. The 5
             // is no text, so the main output stays at its default without shifting the items
             // after it, and the fields past the end of the array keep their defaults too.
             s.audio.input_device = "mic";
             s.audio.preview_output_device = "pv";
             s.audio.activation_sound_volume = 0.5f;
         }},
        {"streaming by position", "streaming = [\"dismissed\", \"h\", 1]\n",
         [](Settings& s) {
             s.streaming.setup = StreamSetup::Dismissed;
             s.streaming.obs_host = "h";
             // Three items fill the table exactly; with a fourth, as in the next case, the whole
             // array is dropped and even its usable items are ignored.
             s.streaming.obs_port = 1;
         }},
        {"streaming array too long", "streaming = [\"done\", \"h\", 1, 2]\n", [](Settings&) {}},
        {"profiles",
         "[voice_profiles.low]\nmedian_f0_hz = 40\n[voice_profiles.none]\nother = 1\n"
         "[voice_profiles.text]\nmedian_f0_hz = \"200\"\n[voice_profiles.ok]\nmedian_f0_hz = 200\n"
         "[voice_profiles.\"x y\"]\nmedian_f0_hz = 1000.0\nother = true\n",
         [](Settings& s) {
             // A profile without a usable pitch is left out altogether: 40 is not clamped up, and
             // a missing number or a text gets no default. By position, in the next case, a
             // profile must be an array of exactly one number.
             s.voice_profiles["ok"] = {200.0f};
             s.voice_profiles["x y"] = {1000.0f};
         }},
        {"profiles by position",
         "voice_profiles = { one = [120.5], empty = [], two = [120, 130], word = [\"a\"] }\n",
         [](Settings& s) { s.voice_profiles["one"] = {120.5f}; }},
        {"profiles as number", "voice_profiles = 5\n", [](Settings&) {}},
        {"newer TOML forms", "[streaming]\nobs_host = \"\\x41\\e\"\n[audio]\ninput_device = {\n}\n",
         [](Settings& s) { s.streaming.obs_host = "A\x1b"; }},
    };
    // The last case uses forms that older TOML lacks: the escapes \x41 and \e, and line breaks
    // inside an inline table. That table stands where a device name belongs, so the device stays
    // at its default while the host is still read.
    for (const auto& c : cases) {
        Settings expected;
        c.expected(expected);
        const auto read = deserialize_settings(c.document);
        // Stops the test when a document fails to parse, since the result is dereferenced next; a
        // mere mismatch below lets the remaining cases run.
        ASSERT_TRUE(read) << c.what << ": " << read.error().message();
        EXPECT_EQ(*read, expected) << c.what;
    }
}

// deserialize_settings would give the default both for a missing theme and for theme = 2. The raw
// form keeps the two apart, for whole tables as well as for single keys.
TEST(SettingsFile, RawFormTellsAbsentFromUnusable) {
    const auto raw = read_raw_settings("theme = 2\n[audio]\ninput_channel = 1\n");
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->theme.is_unusable());
    EXPECT_TRUE(raw->schema_version.is_absent());
    EXPECT_TRUE(raw->streaming.is_absent());
    // The table must be there before its fields are looked at through the pointer.
    ASSERT_TRUE(raw->audio.value());
    EXPECT_TRUE(raw->audio.value()->input_device.is_absent());
    EXPECT_EQ(raw->audio.value()->input_channel.value_or({}), InputChannel::channel(1));
}

// These are errors of the document itself, so nothing is read from it, unlike a wrong type under a
// single key. Among them are repeated keys and tables, integers one step outside the signed 64-bit
// range (the largest is 9223372036854775807), a float beyond the range of a double, a byte that is
// not UTF-8, and brackets left open.
TEST(SettingsFile, DocumentsThatAreNotTomlFailWithAPlace) {
    for (const char* document : {
             "theme = \"dark\"\ntheme = \"light\"\n",
             "theme =\n",
             "[audio]\ninput_channel = 1\n[audio]\ninput_gain_db = 1.0\n",
             "schema_version = 9223372036854775808\n",
             "schema_version = -9223372036854775809\n",
             "[audio]\ninput_gain_db = 1e400\n",
             "obs_host = \"\xFF\"\n",
             "[streaming\n",
             "[[[",
             "[audio]\n[[[\n",
         }) {
        const auto read = deserialize_settings(document);
        ASSERT_FALSE(read) << document;
        // Just the presence of a line is checked, not its number or the rest of the message.
        EXPECT_NE(read.error().message().find("line "), std::string::npos)
            << read.error().message();
    }
}

// Nothing is put between the copies, so callers add the last part themselves: repeated("a.", 63) +
// "a" is a key of 64 parts.
std::string repeated(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// Keys of tens of thousands of parts would overflow the TOML parser's stack (a crash at every
// start, before the damaged file could be set aside): a document that nests deeper than 64
// levels, counting table headers, dotted keys, arrays and inline tables together, is refused
// before it is parsed, where it nests. What only looks deep (dots and brackets in strings and
// comments, numbers and times) is not.
TEST(SettingsFile, DocumentsThatNestTooDeepAreRefusedBeforeParsing) {
    struct Case {
        const char* name;
        std::string document;
        std::string outcome;  // "ok" or the error text
    };
    // The place named is where level 65 starts. In the plain dotted key each part takes two
    // columns, so 64 parts fill 128 and the next starts at 129; the bracket of a header shifts
    // that to 130. With "[[" and parts of four columns it is 2 + 256 + 1 = 259.
    const std::string too_deep = "keys and values nest deeper than 64 levels at line ";
    // Levels add up across constructs. Each "{ y = " counts twice, once for the table and once for
    // its key, so with x as level 1 the y of table 32 is level 65, at column 4 + 31 * 6 + 3 = 193.
    // In the array case [audio] and x take two levels, so 62 brackets still fit and bracket 63, at
    // column 4 + 63 = 67, is refused.
    const Case cases[] = {
        {"a dotted key of 140,000 parts", repeated("a.", 139999) + "a = 1\n",
         too_deep + "1, column 129"},
        {"a table header of 100,000 parts", "theme = \"dark\"\n[" + repeated("a.", 99999) + "a]\n",
         too_deep + "2, column 130"},
        {"an array of tables", "[[" + repeated("a . ", 70) + "a]]\n", too_deep + "1, column 259"},
        {"quoted parts", repeated("\"a\".", 64) + "'a' = 1\n", too_deep + "1, column 257"},
        {"a key of 64 parts", repeated("a.", 63) + "a = 1\n", "ok"},
        {"a header and a key of 32 parts each",
         "[" + repeated("a.", 31) + "a]\n" + repeated("b.", 31) + "b = 1\n", "ok"},
        {"one part more", "[" + repeated("a.", 31) + "a]\n" + repeated("b.", 32) + "b = 1\n",
         too_deep + "2, column 65"},
        {"inline tables", "x = " + repeated("{ y = ", 40) + "1" + repeated("}", 40) + "\n",
         too_deep + "1, column 193"},
        {"arrays", "[audio]\nx = " + repeated("[", 70) + repeated("]", 70) + "\n",
         too_deep + "2, column 67"},
        {"arrays of 62 levels", "[audio]\nx = " + repeated("[", 62) + repeated("]", 62) + "\n",
         "ok"},
        {"dots and brackets in strings",
         "a = \"" + repeated("x.", 200) + "\"\nb = '" + repeated("[{.", 200) + "'\nc = \"\"\"\n" +
             repeated("a.[{", 200) + "\n\"\"\"\"\nd = '''\n" + repeated("[.", 200) + "'''\n",
         "ok"},
        {"dots in comments",
         "# " + repeated("a.", 200) + "\ntheme = \"dark\" # " + repeated("[.", 200) + "\n", "ok"},
        {"numbers and times",
         "[audio]\ninput_gain_db = 1.5\nt = 1979-05-27T07:32:00.999-07:00\nu = [1.0, 2.5, 3.25]\n",
         "ok"},
    };
    for (const Case& c : cases) {
        const auto read = read_raw_settings(c.document);
        // The whole message is compared, so a change in how levels or columns are counted shows up
        // here.
        EXPECT_EQ(read ? "ok" : read.error().message(), c.outcome) << c.name;
    }
    // The filler is a comment, which is valid TOML, so size alone causes the refusal: 15 bytes for
    // the first line, "#", 1048576 letters and a line break make 1048593.
    const std::string large = "theme = \"dark\"\n#" + std::string(1024 * 1024, 'x') + "\n";
    EXPECT_EQ(deserialize_settings(large).error().message(),
              "the document is larger than 1048576 bytes");
}

// The TOML parser's white-space test has no answer for some characters (Latin, Greek and
// Cyrillic letters among them) and runs into undefined behaviour where white space may stand;
// such a document is refused before it is parsed. In strings and comments they are fine.
TEST(SettingsFile, CharactersTheParserCannotTakeAreRefusedBeforeParsing) {
    // Latin-1 letters, Cyrillic, some CJK marks and Arabic presentation forms: toml++ 3.3 cannot
    // tell whether they are white space. Outside strings they are refused; inside strings and
    // comments the parser never meets them, so even its recovery from a broken document cannot.
    const std::string refused =
        "a character the TOML parser cannot take where white space may stand at line ";
    // The table separates a refusal before parsing from an error of the parser itself. A backslash
    // in front of such a letter is a bad escape inside a string, so it must give the ordinary
    // parse error and not the refusal. U+0499 and U+049A are neighbours on either side of a
    // block's end: the first is refused, the second is accepted in a bare key.
    const struct {
        const char* name;
        std::string document;
        std::string outcome;  // "ok", "parse error", or the refusal
    } cases[] = {
        {"after a value", "theme = \"dark\"\xc3\xa9\n", refused + "1, column 15"},
        {"Arabic presentation form", "[audio]\nx = 1 \xef\xbb\xbc\n", refused + "2, column 7"},
        {"in a bare key", "\xd0\x96 = 1\n", refused + "1, column 1"},
        // The first and last code points of the blocks the parser has no answer for.
        {"U+2C5E", "x\xe2\xb1\x9e = 1\n", refused + "1, column 2"},
        {"U+3057", "x\xe3\x81\x97 = 1\n", refused + "1, column 2"},
        {"U+FB26", "x\xef\xac\xa6 = 1\n", refused + "1, column 2"},
        {"U+0499", "x\xd2\x99 = 1\n", refused + "1, column 2"},
        {"U+049A, which it can classify", "x\xd2\x9a = 1\n", "ok"},
        {"after a line-ending backslash", "x = \"\"\"a\\\n   \xc3\xa9\"\"\"\n", "ok"},
        {"escaped", "x = \"\"\"a\\\xc3\xa9\"\"\"\n", "parse error"},
        {"escaped in a single-line string", "x = \"a\\\xd0\x96\"\n", "parse error"},
        {"in strings and comments",
         "theme = \"dark\\u00e9 \xc3\xa9\" # \xc3\xa9\xef\xbb\xbc\n[voice_profiles.\"\xd0\x96\"]\n"
         "x = '\xc3\xa9'\ny = \"\"\"\xc3\xa9\\\n  z\xc3\xa9\"\"\"\n",
         "ok"},
        {"a byte order mark", "\xef\xbb\xbftheme = \"dark\"\n", "ok"},
        // Broken documents whose strings hold such letters: the parser gives up on them.
        {"unterminated basic string", "theme = \"d\xc3\xa9\xc3\xa9\n[audio]\n", "parse error"},
        {"unterminated literal string", "theme = 'd\xc3\xa9\xc3\xa9", "parse error"},
        {"unterminated multi-line literal", "x = '''\xc3\xa9\n\xd0\x96", "parse error"},
        {"unterminated quoted key", "[voice_profiles.\"\xc3\xa9\n", "parse error"},
        {"literal key without a value", "[audio]\n'\xc3\xa9 x' \xe3\x80\x80\n", "parse error"},
        {"multi-line literal as a key", "'''\xc3\xa9''' = 1\n", "parse error"},
        {"string after a string", "x = \"a\" \"\xc3\xa9\"\n", "parse error"},
    };
    for (const auto& c : cases) {
        const auto read = read_raw_settings(c.document);
        std::string outcome = "ok";
        if (!read) {
            // A refusal is compared in full, with its line and column; the parser's own messages
            // are reduced to two words, so their wording is free to change.
            outcome = read.error().message().starts_with(refused) ? read.error().message()
                                                                  : "parse error";
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

TEST(SettingsFile, StringsWithLettersTheParserCannotTakeReadAsWritten) {
    // Such letters are kept out of the parser's sight by escaping them; every kind of string
    // still reads as written, the forms the writer uses for device names among them.
    const std::string document =
        "# \xc3\xa9t\xc3\xa9 \xd0\x96\n"
        "[audio]\n"
        "input_device = \"Micr\xc3\xb3"
        "fono \xd0\x96 \\\"q\\\"\"\n"
        "main_output_device = '[\"A\",\"Sortie \\\"\xc3\xa9\\\"\",\"\xef\xba\xa0\"]'\n"
        "preview_output_device = '''\nL\xc3\xa9 \"\"\" \\n''''\n"
        "[streaming]\n"
        "obs_host = \"\"\"h\xc3\xb4te\\\n   \xc3\xa9\"\"\"\n"
        "[voice_profiles.\"\xd0\x96\xc3\xa9\"]\n"
        "median_f0_hz = 120\n"
        "[voice_profiles.'\xc3\xa9 \"q\" \\']\n"
        "median_f0_hz = 130\n";
    const auto read = read_raw_settings(document);
    // Each kind of string below depends on the document having parsed, so a failure ends the test
    // here and prints the reason.
    ASSERT_TRUE(read.has_value()) << read.error().message();
    const auto* audio = read->audio.value();
    ASSERT_NE(audio, nullptr);
    // The literal is split because "f" is a hexadecimal digit: written in one piece, it would be
    // taken as part of the escape \xb3.
    EXPECT_EQ(*audio->input_device.value(),
              "Micr\xc3\xb3"
              "fono \xd0\x96 \"q\"");
    // An apostrophe string has no escapes, so the backslashes before the inner quotes stay in the
    // text, as the device key needs them.
    EXPECT_EQ(*audio->main_output_device.value(),
              "[\"A\",\"Sortie \\\"\xc3\xa9\\\"\",\"\xef\xba\xa0\"]");
    // The line break right after the opening ''' is dropped, and \n stays a backslash and an "n".
    // Of the four closing apostrophes the first belongs to the text.
    EXPECT_EQ(*audio->preview_output_device.value(), "L\xc3\xa9 \"\"\" \\n'");
    // A backslash at the end of a line removes the line break and the spaces that follow, so the
    // "é" of the next line joins on directly.
    EXPECT_EQ(*read->streaming.value()->obs_host.value(), "h\xc3\xb4te\xc3\xa9");
    const auto* profiles = read->voice_profiles.value();
    ASSERT_NE(profiles, nullptr);
    // With the count settled at two, the lookups below show that both keys came back unchanged and
    // that no altered copy stands beside them.
    ASSERT_EQ(profiles->size(), 2u);
    EXPECT_EQ(profiles->at("\xd0\x96\xc3\xa9").value()->median_f0_hz, 120.0f);
    // The key was written between apostrophes, so its double quotes and its final backslash are
    // plain characters of the name.
    EXPECT_EQ(profiles->at("\xc3\xa9 \"q\" \\").value()->median_f0_hz, 130.0f);
}

}  // namespace
