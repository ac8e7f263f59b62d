#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/json/json_value.hpp>

namespace qm {

// Writes compact JSON (no white space at all), members in the order they are given. Text is
// escaped only where JSON requires it (quotation mark, backslash, control characters; the latter
// as \b \t \n \f \r or \u00xx with lower-case digits); everything else, non-ASCII included, is
// written as it is. Floats take their shortest round-trip digits and always show a fraction or an
// exponent (1.0, 0.25, 1e21, 1.5e-7); NaN and infinities have no JSON form and are written as null.
//
//     JsonWriter w;
//     w.begin_object(); w.key("cooldown"); w.value(30000); w.end_object();
//     std::string body = std::move(w).take();  // {"cooldown":30000}
class JsonWriter {
  public:
    JsonWriter() = default;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The key of the next member; its value follows with one of the calls below.
    void key(std::string_view name);

    void null();
    void value(bool flag);
    void value(std::uint64_t number);
    void value(std::int64_t number);
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) void value(I number) {
        if constexpr (std::is_signed_v<I>) {
            value(static_cast<std::int64_t>(number));
        } else {
            value(static_cast<std::uint64_t>(number));
        }
    }
    void value(double number);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const JsonValue& json);

    const std::string& text() const& noexcept { return out_; }
    std::string take() && noexcept { return std::move(out_); }

  private:
    // Appends at most `max` bytes, written by write(char* at) → end of what it wrote, straight
    // into the text's buffer (no zero-filling, geometric growth).
    template <class Write>
    void emit(std::size_t max, Write write) {
        const std::size_t old = out_.size();
        out_.resize_and_overwrite(old + max, [&](char* data, std::size_t) {
            return static_cast<std::size_t>(write(data + old) - data);
        });
    }
    char* separate(char* at) noexcept {
        if (need_comma_) {
            *at++ = ',';
        }
        return at;
    }
    void open(char bracket) {
        emit(2, [&](char* at) {
            at = separate(at);
            *at++ = bracket;
            return at;
        });
        need_comma_ = false;
    }
    void close(char bracket) {
        out_ += bracket;
        need_comma_ = true;
    }
    void append_string(std::string_view text, bool as_key);

    std::string out_;
    bool need_comma_ = false;
};

// The canonical text of a value: compact, members in ascending byte order of their keys (the
// order a JsonValue keeps them in), floats in their shortest form as JsonWriter writes them.
std::string write_canonical(const JsonValue& value);

}  // namespace qm
