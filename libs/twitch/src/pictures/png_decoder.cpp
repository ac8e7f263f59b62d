// PNG decoding with libpng's sequential reading interface, from memory, expanded to 8-bit
// RGBA. libpng reports errors by longjmp: the function that calls setjmp keeps every object
// with a destructor outside itself (in the job), so the jump skips no destructor.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "picture_decoders.hpp"

namespace qm::twitch::pictures {

namespace {

struct PngJob {
    std::string_view bytes;
    RowSink* sink = nullptr;
    std::size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // One row, or the whole picture when it is interlaced (its passes revisit every row).
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    // libpng's text for the failure (or one of ours), kept without allocating.
    char error[256] = {};
    bool too_large = false;

    ~PngJob() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void fail(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::strncpy(job->error, message, sizeof job->error - 1);
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job->bytes.size() - job->offset) {
        png_error(png, "the PNG data ends early");
    }
    std::memcpy(out, job->bytes.data() + job->offset, count);
    job->offset += count;
}

// Only `job` (held by the caller) is touched after setjmp. The sink may throw std::bad_alloc,
// which leaves through this frame like any exception (libpng is not on the stack then).
bool run(PngJob& job) {
    if (setjmp(png_jmpbuf(job.png))) {
        return false;
    }
    png_set_read_fn(job.png, &job, read_from_memory);
    // The size limit is checked below with its own text; libpng's default limit would come first.
    png_set_user_limits(job.png, 0x7fffffff, 0x7fffffff);
    png_read_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    if (width > max_picture_side || height > max_picture_side) {
        job.too_large = true;
        return false;
    }
    const int color_type = png_get_color_type(job.png, job.info);
    const int bit_depth = png_get_bit_depth(job.png, job.info);
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(job.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(job.png);
    }
    const bool has_trns = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
    if (has_trns) {
        png_set_tRNS_to_alpha(job.png);
    }
    if (bit_depth == 16) {
        png_set_scale_16(job.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(job.png);
    }
    if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
        png_set_filler(job.png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != std::size_t{width} * 4) {
        png_error(job.png, "unexpected PNG row layout");
    }
    const std::size_t row_bytes = std::size_t{width} * 4;
    job.sink->begin(width, height);
    if (png_get_interlace_type(job.png, job.info) == PNG_INTERLACE_NONE) {
        job.pixels.resize(row_bytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(job.png, job.pixels.data(), nullptr);
            job.sink->row(y, job.pixels.data());
        }
        return true;
    }
    job.pixels.resize(row_bytes * height);
    job.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        job.rows[y] = job.pixels.data() + row_bytes * y;
    }
    png_read_image(job.png, job.rows.data());
    for (png_uint_32 y = 0; y < height; ++y) {
        job.sink->row(y, job.rows[y]);
    }
    return true;
}

}  // namespace

std::expected<void, std::string> decode_png(std::string_view bytes, RowSink& sink) {
    PngJob job;
    job.bytes = bytes;
    job.sink = &sink;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, fail, ignore_warning);
    if (job.png == nullptr) {
        return std::unexpected(std::string("cannot start the PNG decoder"));
    }
    job.info = png_create_info_struct(job.png);
    if (job.info == nullptr) {
        return std::unexpected(std::string("cannot start the PNG decoder"));
    }
    if (!run(job)) {
        if (job.too_large) {
            return std::unexpected(std::string(size_limit_text));
        }
        return std::unexpected(std::string(job.error));
    }
    return {};
}

}  // namespace qm::twitch::pictures
