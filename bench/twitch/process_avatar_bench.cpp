// process_avatar on the largest picture it takes (a 4,096 by 4,096 JPEG) and on the size Twitch
// serves profile pictures in (300 by 300). Peak memory: run one benchmark under
// `/usr/bin/time -v` (maximum resident set size) and compare with BM_EncodeOnly, which makes
// the same picture without decoding it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <quillmarsh/twitch/profile_picture.hpp>

namespace {

// A photo-like picture: smooth shading, a ripple and a little deterministic noise, as a
// quality-90 JPEG with 4:2:0 chroma, baseline or progressive.
std::string make_jpeg(std::uint32_t side, bool progressive = false) {
    std::vector<std::uint8_t> row(std::size_t{side} * 3);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = side;
    info.image_height = side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double ripple = 40.0 * std::sin(x * 0.02) * std::cos(y * 0.015);
            const int grain = static_cast<int>(noise >> 28) - 8;
            row[x * 3] = static_cast<std::uint8_t>(
                std::clamp(x * 255.0 / side + ripple + grain, 0.0, 255.0));
            row[x * 3 + 1] = static_cast<std::uint8_t>(
                std::clamp(y * 255.0 / side - ripple + grain, 0.0, 255.0));
            row[x * 3 + 2] =
                static_cast<std::uint8_t>(std::clamp(128.0 + ripple * 2 + grain, 0.0, 255.0));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    return bytes;
}

void BM_ProcessAvatarJpeg(benchmark::State& state) {
    const std::string jpeg =
        make_jpeg(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        auto avatar = qm::twitch::process_avatar(jpeg);
        if (!avatar) {
            state.SkipWithError(avatar.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(avatar->rgba.data());
    }
    state.counters["file_kib"] = static_cast<double>(jpeg.size()) / 1024.0;
}
// Arguments: the side, then 1 for a progressive file.
BENCHMARK(BM_ProcessAvatarJpeg)
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Args({300, 0})
    ->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            make_jpeg(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0).size());
    }
}
BENCHMARK(BM_EncodeOnly)
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
