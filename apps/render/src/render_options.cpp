/*
 * Turns command-line arguments into a RenderOptions, or into the text of the first error met.
 * parse_render_args walks the arguments once, taking the argument after an option as its value and
 * collecting the rest as paths. Values are checked as they are met, so a settings file is read
 * during parsing. The path count and the effect are checked after the walk, because both may stand
 * anywhere on the line.
 */
#include "render_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <quillmarsh/json/json_reader.hpp>

namespace qm::render {
namespace {

// Text starting with '@' names a file whose whole content replaces the text; anything else is
// parsed as it stands. Valid JSON that is not an object, such as [1, 2], is refused too.
std::expected<JsonValue, std::string> read_settings(std::string_view text) {
    std::string json(text);
    if (text.starts_with('@')) {
        std::ifstream file{std::string(text.substr(1))};
        if (!file) {
            return std::unexpected("could not read the settings file " +
                                   std::string(text.substr(1)));
        }
        std::ostringstream contents;
        contents << file.rdbuf();
        json = contents.str();
    }
    auto parsed = read_json(json);
    if (!parsed) {
        return std::unexpected("bad settings JSON: " + parsed.error().message());
    }
    if (!parsed->is_object()) {
        return std::unexpected(std::string("bad settings JSON: not an object"));
    }
    return std::move(*parsed);
}

std::optional<std::size_t> whole_number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "100x" parses as 100 with `end` at
    // the x. Comparing `end` with the end of the text refuses it.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// strtod rather than from_chars: not every standard library parses floating point there yet.
std::optional<double> decimal_number(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // For empty text strtod leaves `end` at the start, which is also the end of the copy, so
    // emptiness needs its own test.
    if (copy.empty() || end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::expected<RenderOptions, std::string> parse_render_args(
    std::span<const std::string_view> args) {
    RenderOptions options;
    std::vector<std::string_view> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool is_option =
            arg == "--effect" || arg == "--settings" || arg == "--rate" || arg == "--block";
        if (!is_option) {
            if (arg.starts_with("--")) {
                return std::unexpected("unknown option " + std::string(arg));
            }
            paths.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) {
            return std::unexpected(std::string(arg) + " needs a value");
        }
        // The next argument is taken whatever it looks like, and the extra step keeps the loop
        // from reading it again as a path or option. A repeated option overwrites the earlier
        // value.
        const std::string_view value = args[++i];
        if (arg == "--effect") {
            options.effect = value;
        } else if (arg == "--settings") {
            auto settings = read_settings(value);
            if (!settings) {
                return std::unexpected(settings.error());
            }
            options.settings = std::move(*settings);
        } else if (arg == "--rate") {
            const auto rate = decimal_number(value);
            // strtod accepts "inf" and "nan", and NaN < 1.0 is false, so the range test alone
            // would let NaN through.
            if (!rate || !std::isfinite(*rate) || *rate < 1.0) {
                return std::unexpected("--rate needs a positive number of hertz, not " +
                                       std::string(value));
            }
            options.rate_hz = static_cast<float>(std::round(*rate));
        } else {
            const auto block = whole_number(value);
            if (!block || *block == 0 || *block > kMaxBlockFrames) {
                return std::unexpected("--block needs a frame count from 1 to " +
                                       std::to_string(kMaxBlockFrames) + ", not " +
                                       std::string(value));
            }
            options.block_frames = *block;
        }
    }
    if (paths.size() != 2) {
        return std::unexpected(std::string("expected an input and an output file"));
    }
    if (options.effect.empty()) {
        return std::unexpected(std::string("--effect is required"));
    }
    options.input_path = paths[0];
    options.output_path = paths[1];
    return options;
}

}  // namespace qm::render
