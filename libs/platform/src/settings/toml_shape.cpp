// A one-pass scan of TOML text that bounds how deep the document can nest, without parsing it:
// strings and comments are passed over exactly as TOML delimits them, every run of parts joined
// by dots (a dotted key, a table header, or a number such as 1.5) counts its parts, and every
// array or inline table opens a level below the key in front of it. Outside strings it also
// looks for the characters the parser's white-space test cannot classify. A second pass, on the
// same delimiting of strings and comments, rewrites such characters inside strings and comments so
// that the parser never meets them.
#include "settings/toml_shape.hpp"

#include <cstdio>
#include <optional>
#include <string>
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

// The code point that starts at `at`, or nothing for ASCII or a broken sequence (which the parser
// refuses on its own).
std::optional<char32_t> code_point_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        return std::nullopt;
    }
    char32_t value = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    return value;
}

// toml++ 3.3's test for non-ASCII white space has no answer for these code points and reaches
// an "unreachable" point (undefined behaviour: a crash or garbage) when it meets one where
// white space may stand (outside strings) or, in its recovery from a broken document, anywhere.
bool unclassifiable(char32_t c) {
    // Its table splits U+00A0…U+FEFF into blocks of 1018 code points and leaves three blocks
    // without an answer, but for the one white space each holds.
    return (c > 0xa0 && c <= 0x499) || (c >= 0x2c5e && c <= 0x3057 && c != 0x3000) ||
           (c >= 0xfb26 && c < 0xfeff);
}

bool unclassifiable_space(std::string_view text, std::size_t at) {
    const auto c = code_point_at(text, at);
    return c && unclassifiable(*c);
}

// The bytes of the UTF-8 sequence that starts at `at` (1 for ASCII and broken bytes).
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (!code_point_at(text, at)) {
        return 1;
    }
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
}

void append_escape(std::string& out, char32_t c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
}

// Rewrites strings and comments, delimited as ShapeScanner delimits them.
class Escaper {
  public:
    explicit Escaper(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string run() && {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '#') {
                comment();
            } else if (c == '"') {
                basic();
            } else if (c == '\'') {
                literal();
            } else {
                out_ += c;
                ++pos_;
            }
        }
        return std::move(out_);
    }

  private:
    // The code point at pos_ if the parser could not classify it.
    std::optional<char32_t> unclassifiable_here() const {
        const auto c = code_point_at(text_, pos_);
        return c && unclassifiable(*c) ? c : std::nullopt;
    }

    void copy_one() {
        const std::size_t n = sequence_length(text_, pos_);
        out_.append(text_.substr(pos_, n));
        pos_ += n;
    }

    void comment() {
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            if (unclassifiable_here()) {
                out_ += '?';
                pos_ += sequence_length(text_, pos_);
            } else {
                copy_one();
            }
        }
    }

    void basic() {
        const bool multi = text_.substr(pos_, 3) == "\"\"\"";
        const std::size_t open = multi ? 3 : 1;
        out_.append(text_.substr(pos_, open));
        pos_ += open;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (!multi && c == '\n') {
                return;  // unterminated: the parser says so
            }
            if (c == '\\') {
                out_ += c;
                ++pos_;
                if (pos_ < text_.size() && unclassifiable_here()) {
                    out_ += '?';
                    pos_ += sequence_length(text_, pos_);
                } else if (pos_ < text_.size()) {
                    copy_one();
                }
                continue;
            }
            if (multi ? text_.substr(pos_, 3) == "\"\"\"" : c == '"') {
                std::size_t close = multi ? 3 : 1;
                // Up to two quotes right before the closing three belong to the string.
                while (multi && close < 5 && pos_ + close < text_.size() &&
                       text_[pos_ + close] == '"') {
                    ++close;
                }
                out_.append(text_.substr(pos_, close));
                pos_ += close;
                return;
            }
            if (const auto u = unclassifiable_here()) {
                append_escape(out_, *u);
                pos_ += sequence_length(text_, pos_);
            } else {
                copy_one();
            }
        }
    }

    void literal() {
        const bool multi = text_.substr(pos_, 3) == "'''";
        const std::size_t start = pos_ + (multi ? 3 : 1);
        // The literal's text and how it ends: at its closing quotes, or unterminated.
        std::size_t end = start;
        std::size_t close = 0;
        bool needs_rewrite = false;
        while (end < text_.size()) {
            if (!multi && text_[end] == '\n') {
                break;
            }
            if (multi ? text_.substr(end, 3) == "'''" : text_[end] == '\'') {
                close = multi ? 3 : 1;
                while (multi && close < 5 && end + close < text_.size() &&
                       text_[end + close] == '\'') {
                    ++close;
                }
                break;
            }
            const auto c = code_point_at(text_, end);
            needs_rewrite = needs_rewrite || (c && unclassifiable(*c));
            end += sequence_length(text_, end);
        }
        // Quotes beyond the closing three are the literal's own.
        const std::size_t content_end = close > 3 ? end + close - 3 : end;
        if (!needs_rewrite) {
            out_.append(text_.substr(pos_, content_end + std::min<std::size_t>(close, 3) - pos_));
            pos_ = content_end + std::min<std::size_t>(close, 3);
            return;
        }
        const std::string_view quotes = multi ? "\"\"\"" : "\"";
        out_ += quotes;
        for (std::size_t i = start; i < content_end;) {
            const char c = text_[i];
            const auto u = code_point_at(text_, i);
            if (u && unclassifiable(*u)) {
                append_escape(out_, *u);
            } else if (c == '\\' || c == '"') {
                out_ += '\\';
                out_ += c;
            } else {
                out_.append(text_.substr(i, sequence_length(text_, i)));
            }
            i += sequence_length(text_, i);
        }
        if (close > 0) {
            out_ += quotes;
        }
        pos_ = content_end + std::min<std::size_t>(close, 3);
    }

    std::string_view text_;
    std::string out_;
    std::size_t pos_ = 0;
};

class ShapeScanner {
  public:
    ShapeScanner(std::string_view text, std::size_t max_nesting)
        : text_(text), max_nesting_(max_nesting) {}

    // The offset of the first byte that nests too deep or that the parser cannot take, or
    // nothing.
    std::optional<std::size_t> first_refused() {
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
                return skip_string(c);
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
                    if (unclassifiable_space(text_, pos_)) {
                        unparsable_ = true;
                        return false;
                    }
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
    // strings; a single-line string ends at the end of its line at the latest. False at a
    // character the parser cannot take.
    bool skip_string(char quote) {
        const bool basic = quote == '"';
        const std::string_view triple = basic ? "\"\"\"" : "'''";
        if (text_.substr(pos_, 3) == triple) {
            pos_ += 3;
            while (pos_ < text_.size()) {
                if (basic && text_[pos_] == '\\') {
                    pos_ += 2;  // the escaped character (escape_unclassifiable handles the rest)
                    continue;
                }
                if (text_.substr(pos_, 3) == triple) {
                    pos_ += 3;
                    // Up to two quotes right before the closing three belong to the string.
                    for (int extra = 0; extra < 2 && pos_ < text_.size() && text_[pos_] == quote;
                         ++extra) {
                        ++pos_;
                    }
                    return true;
                }
                ++pos_;
            }
            pos_ = text_.size();
            return true;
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
                return true;
            }
            ++pos_;
        }
        return true;
    }

  public:
    // Whether the refusal was for a character the parser cannot take, not for nesting.
    bool unparsable() const noexcept { return unparsable_; }

  private:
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
    bool unparsable_ = false;
};

}  // namespace

std::optional<std::string> check_toml_shape(std::string_view text, std::size_t max_bytes,
                                            std::size_t max_nesting) {
    if (text.size() > max_bytes) {
        return "the document is larger than " + std::to_string(max_bytes) + " bytes";
    }
    ShapeScanner scanner(text, max_nesting);
    const auto at = scanner.first_refused();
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
    const std::string place =
        "line " + std::to_string(line) + ", column " + std::to_string(*at - line_start + 1);
    if (scanner.unparsable()) {
        return "a character the TOML parser cannot take where white space may stand at " + place;
    }
    return "keys and values nest deeper than " + std::to_string(max_nesting) + " levels at " +
           place;
}

std::string escape_unclassifiable(std::string_view text) {
    return Escaper(text).run();
}

}  // namespace qm::platform
