/*
 * Checks that settings survive being written as text, read back first by the project's own reader
 * and then by Python's tomllib as an independent one. Both tests draw their cases from
 * RandomSettings, seeded with constants. The second test writes a script and one file per case
 * into a temporary folder, runs Python once over the whole list, and gets one JSON array back in
 * the order of the arguments. expect_same then walks each JSON document beside the Settings it was
 * written from, with the smaller expect_ functions comparing the leaf values.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/platform/settings_file.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "random_settings.hpp"

namespace {

using namespace qm::domain;
using qm::platform::deserialize_settings;
using qm::platform::serialize_settings;
using qm::platform::test::RandomSettings;

constexpr std::uint32_t seed = 20240624;

TEST(SettingsRoundTrip, WrittenSettingsReadBackAsTheirNormalForm) {
    RandomSettings random(seed);
    for (int i = 0; i < 400; ++i) {
        const Settings s = random.next();
        const auto text = serialize_settings(s);
        ASSERT_TRUE(text) << "case " << i;
        const auto read = deserialize_settings(*text);
        ASSERT_TRUE(read) << "case " << i << ": " << read.error().message() << "\n" << *text;
        // Random settings need not be in normal form, and reading normalises them, so the result
        // is compared with s.sanitized() and not with s.
        EXPECT_EQ(*read, s.sanitized()) << "case " << i << "\n" << *text;
        // Settings already in their normal form come back unchanged, byte for byte.
        EXPECT_EQ(serialize_settings(*read), serialize_settings(s.sanitized())) << "case " << i;
    }
}

// Python's tomllib reads each file; floats come back as their repr text so that nan and
// infinities survive the trip through JSON.
constexpr const char* python_reader = R"py(
import json, sys, tomllib
def plain(v):
    if isinstance(v, float):
        return {"float": repr(v)}
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    return v
docs = []
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        docs.append(plain(tomllib.load(f)))
print(json.dumps(docs))
)py";

// Returns what the script printed. An empty string stands for a pipe that could not be opened, a
// non-zero exit or no output, and the caller treats them alike. Single quotes keep a path with
// spaces in one argument.
std::string run_python(const std::filesystem::path& script,
                       const std::vector<std::filesystem::path>& files) {
    std::string command = std::string(QM_PYTHON3) + " '" + script.string() + "'";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char buffer[4096];
    // fread gives 0 at the end of the output, which ends the loop. The buffer has no terminator,
    // so exactly n bytes are appended.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    // pclose waits for the script and returns its status; partial output from a failed run is
    // dropped.
    return ::pclose(pipe) == 0 ? out : std::string();
}

// The script wraps a float as {"float": "0.5"}. A number that tomllib took for an integer has no
// such wrapper and is not accepted here.
void expect_float(const qm::JsonValue* value, float expected, const std::string& where) {
    ASSERT_NE(value, nullptr) << where;
    const qm::JsonValue* repr = value->find("float");
    ASSERT_TRUE(repr != nullptr && repr->as_string()) << where;
    // Python holds the number as a double while the setting is a float, so both are compared as
    // floats: 0.1 as a double differs from 0.1f, but strtof("0.1") equals it. strtof also reads
    // "nan" and "inf".
    const float read = std::strtof(repr->as_string()->c_str(), nullptr);
    // NaN is unequal to itself, so EXPECT_EQ could not pass for it.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(read)) << where;
    } else {
        EXPECT_EQ(read, expected) << where << ": " << *repr->as_string();
    }
}

void expect_text(const qm::JsonValue* value, std::string_view expected, const std::string& where) {
    ASSERT_TRUE(value != nullptr && value->as_string()) << where;
    EXPECT_EQ(*value->as_string(), expected) << where;
}

void expect_unsigned(const qm::JsonValue* value, std::uint64_t expected, const std::string& where) {
    ASSERT_TRUE(value != nullptr && value->as_unsigned()) << where;
    EXPECT_EQ(*value->as_unsigned(), expected) << where;
}

// Compares with s as it is, not with s.sanitized(): the writer must put down raw values, and
// normalising belongs to reading. A failed ASSERT leaves only the function it stands in, so the
// caller's loop still goes on to the next file.
void expect_same(const qm::JsonValue& doc, const Settings& s, const std::string& where) {
    expect_unsigned(doc.find("schema_version"), s.schema_version, where);
    expect_text(doc.find("theme"), theme_word(s.theme), where);
    ASSERT_TRUE(doc.find("reduce_motion") && doc.find("reduce_motion")->as_bool()) << where;
    EXPECT_EQ(*doc.find("reduce_motion")->as_bool(), s.reduce_motion) << where;

    const qm::JsonValue* audio = doc.find("audio");
    ASSERT_TRUE(audio && audio->as_object()) << where;
    // The size catches a key that is written but not checked below. A new audio field needs both a
    // new check and a higher count.
    EXPECT_EQ(audio->as_object()->size(), 6u) << where;
    expect_text(audio->find("input_device"), s.audio.input_device, where);
    expect_text(audio->find("main_output_device"), s.audio.main_output_device, where);
    expect_text(audio->find("preview_output_device"), s.audio.preview_output_device, where);
    expect_float(audio->find("activation_sound_volume"), s.audio.activation_sound_volume, where);
    // The key holds either a channel number or the word "mix". The condition asks whether an index
    // is present, so channel 0 would still be compared as a number.
    if (const auto channel = s.audio.input_channel.index()) {
        expect_unsigned(audio->find("input_channel"), *channel, where);
    } else {
        expect_text(audio->find("input_channel"), "mix", where);
    }
    expect_float(audio->find("input_gain_db"), s.audio.input_gain_db, where);

    const qm::JsonValue* streaming = doc.find("streaming");
    ASSERT_TRUE(streaming && streaming->as_object()) << where;
    EXPECT_EQ(streaming->as_object()->size(), 3u) << where;
    expect_text(streaming->find("setup"), stream_setup_word(s.streaming.setup), where);
    expect_text(streaming->find("obs_host"), s.streaming.obs_host, where);
    expect_unsigned(streaming->find("obs_port"), s.streaming.obs_port, where);

    const qm::JsonValue* profiles = doc.find("voice_profiles");
    // The five keys checked above are expected in each document; voice_profiles is the sixth and
    // is left out when there are no profiles.
    EXPECT_EQ(doc.as_object()->size(), s.voice_profiles.empty() ? 5u : 6u) << where;
    if (s.voice_profiles.empty()) {
        return;
    }
    ASSERT_TRUE(profiles && profiles->as_object()) << where;
    EXPECT_EQ(profiles->as_object()->size(), s.voice_profiles.size()) << where;
    // Equal sizes plus a lookup of each expected key mean that the two sets of keys are the same.
    for (const auto& [key, profile] : s.voice_profiles) {
        const qm::JsonValue* entry = profiles->find(key);
        ASSERT_NE(entry, nullptr) << where << " profile " << key;
        expect_float(entry->find("median_f0_hz"), profile.median_f0_hz, where + " " + key);
    }
}

TEST(SettingsRoundTrip, PythonsTomlReaderReadsTheSameValues) {
    const qm::testing::TempDir dir;
    qm::testing::write_bytes(dir / "read.py", python_reader);
    RandomSettings random(seed + 1);
    // The defaults go first, followed by 60 random cases, which makes 61 files. docs[i] belongs to
    // settings[i] because the script keeps the order of its arguments.
    std::vector<Settings> settings = {Settings{}};
    for (int i = 0; i < 60; ++i) {
        settings.push_back(random.next());
    }
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        files.push_back(dir / ("settings-" + std::to_string(i) + ".toml"));
        qm::testing::write_bytes(files.back(), serialize_settings(settings[i]).value());
    }

    const std::string out = run_python(dir / "read.py", files);
    ASSERT_FALSE(out.empty()) << "python3 with tomllib (Python 3.11 or later) did not run";
    const auto docs = qm::read_json(out);
    ASSERT_TRUE(docs && docs->as_array()) << out;
    ASSERT_EQ(docs->as_array()->size(), settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        expect_same((*docs->as_array())[i], settings[i],
                    "file " + std::to_string(i) + ":\n" + *serialize_settings(settings[i]));
    }
}

}  // namespace
