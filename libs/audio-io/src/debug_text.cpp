/*
 * Renders nested records and tuples into one string, on a single line or, in alternate mode, with
 * each field on its own indented line. A value follows each field() or begin_tuple(), and every
 * begin needs its matching end, because all nesting levels share the same depth, separator and
 * payload state.
 */
#include "debug_text.hpp"

#include <fmt/format.h>

#include <quillmarsh/base/quoted_text.hpp>

namespace qm::audio {

void DebugText::newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 4, ' ');
}

// Moves a tuple's payload to its own line in alternate mode; clearing the flag keeps later field
// values beside their names.
void DebugText::before_value() {
    if (pending_payload_) {
        pending_payload_ = false;
        if (alternate_) {
            newline();
        }
    }
}

void DebugText::begin_record(std::string_view name) {
    before_value();
    out_ += name;
    out_ += " {";
    ++depth_;
    first_ = true;
}

void DebugText::field(std::string_view name) {
    if (alternate_) {
        if (!first_) {
            out_ += ',';
        }
        newline();
    } else {
        out_ += first_ ? " " : ", ";
    }
    first_ = false;
    out_ += name;
    out_ += ": ";
}

void DebugText::end_record() {
    // Lowered before newline() so the closing brace aligns with the line that opened the record.
    --depth_;
    if (alternate_) {
        out_ += ',';
        newline();
        out_ += '}';
    } else {
        out_ += " }";
    }
    // Even after a nested record without fields, the enclosing record's next field must get its
    // comma.
    first_ = false;
}

void DebugText::begin_tuple(std::string_view name) {
    before_value();
    out_ += name;
    out_ += '(';
    ++depth_;
    pending_payload_ = true;
}

void DebugText::end_tuple() {
    --depth_;
    if (alternate_) {
        out_ += ',';
        newline();
    }
    out_ += ')';
    first_ = false;
}

void DebugText::text(std::string_view value) {
    before_value();
    append_quoted(out_, value, QuoteStyle::Debug);
}

void DebugText::number(unsigned long long value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void DebugText::flag(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void DebugText::key(const domain::DeviceKey& key) {
    begin_record("DeviceKey");
    field("host");
    text(key.host);
    field("id");
    text(key.id);
    field("name");
    text(key.name);
    end_record();
}

std::string debug_text(const domain::DeviceKey& key, bool alternate) {
    DebugText d(alternate);
    d.key(key);
    return std::move(d).take();
}

}  // namespace qm::audio
