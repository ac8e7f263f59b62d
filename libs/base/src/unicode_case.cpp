// Unicode lower-casing by the simple case mappings of the Unicode Character Database, kept as
// runs of code points that share one offset (the table is generated, see its opening comment).
#include <algorithm>
#include <array>
#include <cstdint>

#include <quillmarsh/base/ascii_text.hpp>
#include <quillmarsh/base/unicode_text.hpp>

namespace qm {
namespace {

struct LowerRun {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

constexpr LowerRun lower_runs[] = {
#include "unicode_lower_table.inc"
};

constexpr bool runs_sorted() {
    for (std::size_t i = 1; i < std::size(lower_runs); ++i) {
        if (lower_runs[i].first <= lower_runs[i - 1].last) {
            return false;
        }
    }
    return true;
}
static_assert(runs_sorted(), "the lookup needs sorted runs that do not overlap");

char32_t simple_lower(char32_t c) noexcept {
    const auto* after = std::upper_bound(std::begin(lower_runs), std::end(lower_runs), c,
                                         [](char32_t v, const LowerRun& r) { return v < r.first; });
    if (after == std::begin(lower_runs)) {
        return c;
    }
    const LowerRun& run = *(after - 1);
    if (c > run.last || (c - run.first) % run.stride != 0) {
        return c;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The length of the well-formed sequence at text[i] and its code point; 0 when malformed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& c) noexcept {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead < 0xC2 || lead > 0xF4) {
        return 0;
    }
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text.size() - i < length) {
        return 0;
    }
    c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if ((byte & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string to_lower(std::string_view text) {
    // Most texts are ASCII: they are lowered in place, and only the rest from the first other
    // byte on goes through the decoder.
    std::string out(text);
    std::size_t i = 0;
    for (; i < out.size() && static_cast<unsigned char>(out[i]) < 0x80; ++i) {
        out[i] = ascii_lower(out[i]);
    }
    if (i == out.size()) {
        return out;
    }
    out.resize(i);
    while (i < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode(text, i, c);
        if (length == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += length;
        if (c == 0x130) {
            // The one full mapping without a condition: capital I with dot above keeps its dot.
            out.append("i\u0307");
            continue;
        }
        append_utf8(out, simple_lower(c));
    }
    return out;
}

}  // namespace qm
