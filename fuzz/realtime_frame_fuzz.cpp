// The realtime frame decoder on arbitrary bytes: nothing may crash, and a message it takes for a
// frame is a JSON document whose members say the same as the frame (format version 1, the event's
// id and its payload exactly as they stand in the document).
//
//     cmake --preset fuzz && cmake --build --preset fuzz
//     build/fuzz/fuzz/fuzz_realtime_frame -max_total_time=60 fuzz/corpus/realtime_frame

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include <quillmarsh/api-records/realtime_frame.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace {

[[noreturn]] void fail(const char* what) {
    __builtin_printf("frame and document disagree: %s\n", what);
    std::abort();
}

void check(std::string_view text, const qm::api::RealtimeFrame& frame) {
    const auto document = qm::read_json(text);
    if (!document || document->as_object() == nullptr) {
        fail("a frame from a text that is no JSON object");
    }
    const auto* version = document->find("v");
    if (version == nullptr || version->as_unsigned() == nullptr || *version->as_unsigned() != 1) {
        fail("version");
    }
    if (const auto* event = std::get_if<qm::api::RealtimeEventFrame>(&frame)) {
        const auto* id = document->find("id");
        const auto* payload = document->find("payload");
        if (id == nullptr || id->as_string() == nullptr || *id->as_string() != event->id) {
            fail("id");
        }
        if (payload == nullptr || !(*payload == event->payload)) {
            fail("payload");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frame = qm::api::decode_realtime_frame(text);
    if (frame) {
        check(text, *frame);
        if (qm::api::decode_realtime_frame(text) != frame) {
            fail("two readings differ");
        }
    }
    return 0;
}
