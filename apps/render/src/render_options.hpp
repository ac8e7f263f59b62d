#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quillmarsh/json/json_value.hpp>

namespace qm::render {

inline constexpr std::string_view kUsage =
    "usage: quillmarsh-render IN.wav OUT.wav --effect ID [--settings JSON|@file] [--rate HZ] "
    "[--block N]";

// What one run of the render tool does.
struct RenderOptions {
    std::string input_path;
    std::string output_path;
    std::string effect;
    JsonValue settings = JsonValue(JsonObject{});  // the effect's parameter object
    std::optional<float> rate_hz;                  // the file's own rate when absent
    std::size_t block_frames = 256;                // frames per render call
};

inline constexpr std::size_t kMaxBlockFrames = 8192;

// Reads the command line (without the program name). The error text names what is wrong.
std::expected<RenderOptions, std::string> parse_render_args(std::span<const std::string_view> args);

}  // namespace qm::render
