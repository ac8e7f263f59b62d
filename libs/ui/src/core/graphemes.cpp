// Grapheme boundaries from Qt's implementation of Unicode text segmentation (UAX #29).
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

#include <quillmarsh/ui/core/graphemes.hpp>

namespace qm::ui {

// Builds three parallel tables with one entry per boundary, both ends included. An "a" followed by
// a four-byte emoji gives byte offsets 0, 1, 5 and UTF-16 offsets 0, 1, 3. Empty text still gets
// the single boundary 0, so the tables are never empty.
Graphemes::Graphemes(std::string_view utf8) : text_(utf8) {
    const QString text = QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
    // Boundaries in UTF-16 units; the bytes are found by walking the UTF-8 alongside.
    std::vector<int> units{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        units.push_back(static_cast<int>(finder.position()));
    }
    if (units.back() != text.size()) {
        units.push_back(static_cast<int>(text.size()));
    }
    std::size_t byte = 0;
    int unit = 0;
    for (const int boundary : units) {
        while (unit < boundary && byte < text_.size()) {
            const auto lead = static_cast<unsigned char>(text_[byte]);
            // The lead byte alone gives the sequence length. Four-byte sequences need a surrogate
            // pair in UTF-16, hence two units below.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // A sequence cut off at the end of the text must not push the offset past it.
            byte = std::min(text_.size(), byte + length);
            unit += length == 4 ? 2 : 1;
        }
        bytes_.push_back(byte);
        utf16_.push_back(boundary);
        spaces_.push_back(boundary < text.size() && text.at(boundary).isSpace());
    }
    spaces_.back() = false;
}

std::size_t Graphemes::byte_offset(std::size_t index) const {
    return bytes_[std::min(index, count())];
}

int Graphemes::utf16_offset(std::size_t index) const {
    return utf16_[std::min(index, count())];
}

std::size_t Graphemes::index_at_utf16(int offset) const {
    // An offset inside a grapheme goes to the next boundary: with offsets 0, 1, 3, offset 2 gives
    // index 2.
    const auto it = std::lower_bound(utf16_.begin(), utf16_.end(), offset);
    return static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(it - utf16_.begin(), static_cast<std::ptrdiff_t>(count())));
}

bool Graphemes::is_space(std::size_t index) const {
    return index < count() && spaces_[index];
}

std::string_view Graphemes::slice(std::size_t from, std::size_t to) const {
    const std::size_t begin = byte_offset(from);
    // A reversed range gives an empty view instead of a wrapped length. The view points into
    // text_.
    const std::size_t end = std::max(begin, byte_offset(to));
    return std::string_view(text_).substr(begin, end - begin);
}

int utf16_length(std::string_view utf8) {
    int units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes add nothing, so each character is counted once, at its lead byte.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace qm::ui
