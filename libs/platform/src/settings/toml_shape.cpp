// A one-pass scan of TOML text that bounds how deep the document can nest, without parsing it:
// strings and comments are passed over exactly as TOML delimits them, every run of parts joined
// by dots (a dotted key, a table header, or a number such as 1.5) counts its parts, and every
// array or inline table opens a level below the key in front of it.
#include "settings/toml_shape.hpp"

#include <utility>
#include <vector>

namespace qm::platform {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// What ends a bare key or a bare value.
bool is_delimiter(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '.':
        case '=':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '#':
        case '"':
        case '\'':
            return true;
        default:
            return false;
    }
}

class ShapeScanner {
  public:
    ShapeScanner(std::string_view text, std::size_t max_nesting)
        : text_(text), max_nesting_(max_nesting) {}

    // The offset of the first byte that nests too deep, or nothing.
    std::optional<std::size_t> first_too_deep() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                end_run();
                if (open_.empty()) {
                    key_parts_ = 0;
                }
                line_start_ = true;
                ++pos_;
                continue;
            }
            if (is_blank(c)) {
                ++pos_;
                continue;
            }
            const bool at_line_start = std::exchange(line_start_, false);
            if (!step(c, at_line_start)) {
                return pos_;
            }
        }
        return std::nullopt;
    }

  private:
    // One token from `c` on; false when it nests too deep.
    bool step(char c, bool at_line_start) {
        switch (c) {
            case '#':
                while (pos_ < text_.size() && text_[pos_] != '\n') {
                    ++pos_;
                }
                return true;
            case '.':
                dot_pending_ = parts_ > 0;
                ++pos_;
                return true;
            case '"':
            case '\'':
                if (!part()) {
                    return false;
                }
                skip_string(c);
                return true;
            case '[':
                if (open_.empty() && at_line_start && !in_header_) {
                    // A table header, or an array of tables: its parts count from the root.
                    end_run();
                    in_header_ = true;
                    pos_ += pos_ + 1 < text_.size() && text_[pos_ + 1] == '[' ? 2 : 1;
                    return true;
                }
                return open();
            case '{':
                return open();
            case ']':
                if (in_header_) {
                    header_parts_ = parts_;
                    in_header_ = false;
                    end_run();
                    pos_ += pos_ + 1 < text_.size() && text_[pos_ + 1] == ']' ? 2 : 1;
                    return true;
                }
                close();
                return true;
            case '}':
                close();
                return true;
            case '=':
                key_parts_ = parts_;
                end_run();
                ++pos_;
                return true;
            case ',':
                key_parts_ = 0;
                end_run();
                ++pos_;
                return true;
            default:
                if (!part()) {
                    return false;
                }
                while (pos_ < text_.size() && !is_delimiter(text_[pos_])) {
                    ++pos_;
                }
                return true;
        }
    }

    // The level the current run's parts start below.
    std::size_t base() const {
        if (in_header_) {
            return 0;
        }
        return open_.empty() ? header_parts_ : open_.back();
    }

    // A key part (or value) starts: it continues the run after a dot, else starts a new one.
    bool part() {
        if (parts_ > 0 && !dot_pending_) {
            end_run();
        }
        dot_pending_ = false;
        ++parts_;
        return base() + parts_ <= max_nesting_;
    }

    void end_run() {
        parts_ = 0;
        dot_pending_ = false;
    }

    // An array or inline table: its values lie one level below the key in front of it.
    bool open() {
        const std::size_t level = base() + key_parts_ + 1;
        if (level > max_nesting_) {
            return false;
        }
        open_.push_back(level);
        key_parts_ = 0;
        end_run();
        ++pos_;
        return true;
    }

    void close() {
        if (!open_.empty()) {
            open_.pop_back();
        }
        key_parts_ = 0;
        end_run();
        ++pos_;
    }

    // From the opening quote to past the closing one, as TOML delimits its four kinds of
    // strings; a single-line string ends at the end of its line at the latest.
    void skip_string(char quote) {
        const bool basic = quote == '"';
        const std::string_view triple = basic ? "\"\"\"" : "'''";
        if (text_.substr(pos_, 3) == triple) {
            pos_ += 3;
            while (pos_ < text_.size()) {
                if (basic && text_[pos_] == '\\') {
                    pos_ += 2;
                    continue;
                }
                if (text_.substr(pos_, 3) == triple) {
                    pos_ += 3;
                    // Up to two quotes right before the closing three belong to the string.
                    for (int extra = 0; extra < 2 && pos_ < text_.size() && text_[pos_] == quote;
                         ++extra) {
                        ++pos_;
                    }
                    return;
                }
                ++pos_;
            }
            pos_ = text_.size();
            return;
        }
        ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            if (basic && text_[pos_] == '\\' && pos_ + 1 < text_.size() &&
                text_[pos_ + 1] != '\n') {
                pos_ += 2;
                continue;
            }
            if (text_[pos_] == quote) {
                ++pos_;
                return;
            }
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t max_nesting_;
    std::size_t pos_ = 0;
    // The level each open array or inline table holds its values at.
    std::vector<std::size_t> open_;
    std::size_t header_parts_ = 0;  // of the table header in force
    std::size_t parts_ = 0;         // of the run being read
    std::size_t key_parts_ = 0;     // of the key before the last "=" at this level
    bool dot_pending_ = false;
    bool line_start_ = true;
    bool in_header_ = false;
};

}  // namespace

std::optional<std::string> check_toml_shape(std::string_view text, std::size_t max_bytes,
                                            std::size_t max_nesting) {
    if (text.size() > max_bytes) {
        return "the document is larger than " + std::to_string(max_bytes) + " bytes";
    }
    const auto at = ShapeScanner(text, max_nesting).first_too_deep();
    if (!at) {
        return std::nullopt;
    }
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < *at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "keys and values nest deeper than " + std::to_string(max_nesting) + " levels at line " +
           std::to_string(line) + ", column " + std::to_string(*at - line_start + 1);
}

}  // namespace qm::platform
