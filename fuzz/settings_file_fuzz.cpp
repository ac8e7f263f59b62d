// The settings file's reader on arbitrary bytes: nothing may crash (deep nesting included, which
// the reader refuses before the TOML parser sees it), and settings it reads write a document that
// reads back to the same document, byte for byte.
//
//     cmake --preset fuzz && cmake --build --preset fuzz
//     build/fuzz/fuzz/fuzz_settings_file -max_total_time=60 fuzz/corpus/settings_file

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <quillmarsh/platform/settings_file.hpp>

namespace {

[[noreturn]] void fail(const char* what) {
    __builtin_printf("round trip broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = qm::platform::deserialize_settings(text);
    if (!settings) {
        return 0;
    }
    const auto written = qm::platform::serialize_settings(*settings);
    if (!written) {
        return 0;  // text that is not UTF-8 is refused, not written
    }
    const auto read_back = qm::platform::deserialize_settings(*written);
    if (!read_back) {
        fail("the written document does not read");
    }
    const auto rewritten = qm::platform::serialize_settings(*read_back);
    if (!rewritten || *rewritten != *written) {
        fail("the document read back writes another");
    }
    return 0;
}
