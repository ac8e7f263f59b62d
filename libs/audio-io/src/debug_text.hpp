#pragma once

#include <string>
#include <string_view>

#include <quillmarsh/domain/device_key.hpp>

namespace qm::audio {

// Debug forms of the records that reach the log: `Name { field: value, ... }` for records,
// `Name(payload)` for single-payload variants, texts in double quotes with their escapes. The
// alternate form puts each field on its own line, indented by four spaces and followed by a
// comma.
//
//     DebugText d(false);
//     d.begin_record("DeviceKey"); d.field("host"); d.text("ALSA"); d.end_record();
//     d.take();  // DeviceKey { host: "ALSA" }
class DebugText {
  public:
    explicit DebugText(bool alternate) : alternate_(alternate) {}

    void begin_record(std::string_view name);
    void field(std::string_view name);
    void end_record();
    void begin_tuple(std::string_view name);
    void end_tuple();
    // Values; each is the value of the preceding field or the payload of the open tuple.
    void text(std::string_view value);
    void number(unsigned long long value);
    void flag(bool value);
    void key(const domain::DeviceKey& key);

    std::string take() && { return std::move(out_); }

  private:
    void before_value();
    void newline();

    std::string out_;
    bool alternate_;
    int depth_ = 0;
    bool first_ = true;             // no field yet in the open record
    bool pending_payload_ = false;  // a tuple was opened and its payload follows
};

std::string debug_text(const domain::DeviceKey& key, bool alternate = false);

}  // namespace qm::audio
