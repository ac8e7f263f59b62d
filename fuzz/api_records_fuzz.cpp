// Every reader of the web API records on arbitrary bytes: nothing may crash, and a record that
// reads must write, read back equal (timestamps are written to the millisecond, so the record
// read back is compared with the one read from its own text) and write the same text again.
//
//     cmake --preset fuzz && cmake --build --preset fuzz
//     build/fuzz/fuzz/fuzz_api_records -max_total_time=60 fuzz/corpus/api_records

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace {

using namespace qm::api;

[[noreturn]] void fail(const char* what) {
    __builtin_printf("round trip broken: %s\n", what);
    std::abort();
}

template <class T>
void round_trip(std::string_view text) {
    const char* const name = __PRETTY_FUNCTION__;
    const auto first = decode_document<T>(text);
    if (!first) {
        return;
    }
    const auto written = encode(*first);
    if (!written) {
        return;  // a timestamp whose year has no four-digit form is refused, not written
    }
    const auto second = decode_document<T>(*written);
    if (!second) {
        fail(name);
    }
    const auto rewritten = encode(*second);
    if (!rewritten || *rewritten != *written) {
        fail(name);
    }
    const auto third = decode_document<T>(*rewritten);
    if (!third || !(*third == *second)) {
        fail(name);
    }
}

template <class... Records>
void round_trips(std::string_view text) {
    (round_trip<Records>(text), ...);
}

void patch_round_trip(std::string_view text) {
    const auto value = qm::read_json(text);
    if (!value) {
        return;
    }
    const auto patch = read_voice_effect_patch(*value);
    if (!patch) {
        return;
    }
    const auto body = qm::read_json(to_body(*patch));
    if (!body) {
        fail("VoiceEffectPatch body");
    }
    const auto back = read_voice_effect_patch(*body);
    if (!back || !(*back == *patch)) {
        fail("VoiceEffectPatch");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trips<QueryCache, ChannelConfigurationDto, VoteWithVoterDto, UserDto, VoiceEffectDto,
                VoiceEffectWithVotesDto, AppConfig, ServiceInformation, DeleteSuccess,
                CachedProfile, TwitchProfile, HelixUser, UserExtension>(text);
    patch_round_trip(text);
    // Read only: the token record is never written, the answers are only read.
    (void)decode_document<CreateTokenResponseData>(text);
    (void)decode_enveloped<std::optional<std::vector<VoiceEffectDto>>>(text);
    (void)decode_enveloped<std::optional<VoiceEffectWithVotesDto>>(text);
    (void)decode_document<std::vector<HelixUser>>(text);
    (void)decode_document<std::vector<UserExtension>>(text);
    return 0;
}
