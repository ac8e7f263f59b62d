#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ui {

// The user-perceived characters (grapheme clusters, by Unicode's text segmentation rules) of
// a UTF-8 text, with each boundary's byte offset and UTF-16 offset: editing counts
// characters, the text system places carets by UTF-16 index.
//
//     Graphemes g("e\u0301t\u00E9");   // 3 characters
//     g.byte_offset(1);                 // 3: after "e" and the combining accent
class Graphemes {
  public:
    explicit Graphemes(std::string_view utf8);

    std::size_t count() const { return bytes_.size() - 1; }
    // The start of character `index` (the end of the text past the last one).
    std::size_t byte_offset(std::size_t index) const;
    int utf16_offset(std::size_t index) const;
    // The first character whose start is at or after a UTF-16 offset.
    std::size_t index_at_utf16(int offset) const;
    // The character starts with white space.
    bool is_space(std::size_t index) const;
    // Characters [from, to).
    std::string_view slice(std::size_t from, std::size_t to) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    std::vector<std::size_t> bytes_;
    std::vector<int> utf16_;
    std::vector<bool> spaces_;
};

// The length of a UTF-8 text in UTF-16 code units.
int utf16_length(std::string_view utf8);

}  // namespace qm::ui
