// JPEG decoding with libjpeg-turbo (the libjpeg interface), from memory, to 8-bit RGBA. Like
// libpng it reports errors by longjmp: the function that calls setjmp keeps every object with a
// destructor outside itself (in the job), so the jump skips no destructor.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "picture_decoders.hpp"

namespace qm::twitch::pictures {

namespace {

struct ErrorManager {
    jpeg_error_mgr library;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = {};
};

struct JpegJob {
    std::string_view bytes;
    jpeg_decompress_struct info{};
    ErrorManager errors;
    bool created = false;
    const char* limit_text = nullptr;
    RowSink* sink = nullptr;
    std::vector<JSAMPLE> decoded_row;
    std::vector<std::uint8_t> rgba_row;

    ~JpegJob() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

[[noreturn]] void fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->library.format_message(info, errors->text);
    std::longjmp(errors->jump, 1);
}

// Warnings are not printed. A file that ends early is damaged, not a picture with a grey
// bottom, which is what libjpeg would make of it.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        fail(info);
    }
    if (level < 0) {
        ++info->err->num_warnings;
    }
}

// Adobe's CMYK files (and the YCCK ones that libjpeg turns into CMYK) store the inks inverted,
// which leaves each colour channel as ink x black / 255; without the Adobe marker the inks are
// stored as they are.
void cmyk_to_rgba(const JSAMPLE* cmyk, std::uint8_t* rgba, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgba[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        rgba[3] = 255;
    }
}

// Only `job` (held by the caller) is touched after setjmp. The sink may throw std::bad_alloc,
// which leaves through this frame like any exception (libjpeg is not on the stack then).
bool run(JpegJob& job) {
    if (setjmp(job.errors.jump)) {
        return false;
    }
    jpeg_create_decompress(&job.info);
    job.created = true;
    jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(job.bytes.data()),
                 static_cast<unsigned long>(job.bytes.size()));
    jpeg_read_header(&job.info, TRUE);
    const std::uint64_t decoded_bytes = std::uint64_t{job.info.image_width} *
                                        job.info.image_height *
                                        static_cast<std::uint64_t>(job.info.num_components);
    if (decoded_bytes > max_decoder_bytes) {
        job.limit_text = memory_limit_text.data();
        return false;
    }
    if (job.info.image_width > max_picture_side || job.info.image_height > max_picture_side) {
        job.limit_text = size_limit_text.data();
        return false;
    }
    job.info.mem->max_memory_to_use = static_cast<long>(max_decoder_bytes);
    const bool cmyk =
        job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
    job.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&job.info);
    const std::uint32_t width = job.info.output_width;
    const std::uint32_t height = job.info.output_height;
    if (job.info.output_components != 4 || width == 0 || height == 0) {
        ERREXIT(&job.info, JERR_CONVERSION_NOTIMPL);
    }
    job.sink->begin(width, height);
    job.decoded_row.resize(std::size_t{width} * 4);
    if (cmyk) {
        job.rgba_row.resize(std::size_t{width} * 4);
    }
    while (job.info.output_scanline < height) {
        const std::uint32_t y = job.info.output_scanline;
        JSAMPROW target = job.decoded_row.data();
        if (jpeg_read_scanlines(&job.info, &target, 1) != 1) {
            ERREXIT(&job.info, JERR_INPUT_EMPTY);
        }
        if (cmyk) {
            cmyk_to_rgba(job.decoded_row.data(), job.rgba_row.data(), width,
                         job.info.saw_Adobe_marker != 0);
        }
        job.sink->row(y, cmyk ? job.rgba_row.data() : job.decoded_row.data());
    }
    return true;
}

}  // namespace

std::expected<void, std::string> decode_jpeg(std::string_view bytes, RowSink& sink) {
    JpegJob job;
    job.bytes = bytes;
    job.sink = &sink;
    job.info.err = jpeg_std_error(&job.errors.library);
    job.errors.library.error_exit = fail;
    job.errors.library.emit_message = on_message;
    if (!run(job)) {
        if (job.limit_text != nullptr) {
            return std::unexpected(std::string(job.limit_text));
        }
        return std::unexpected(std::string(job.errors.text));
    }
    return {};
}

}  // namespace qm::twitch::pictures
