/*
 * Instantiates the voice effect decoders and encoders and converts effect patches to and from
 * JSON. The optional payloads need instantiations of their own, because their data field is bound
 * differently and may be none.
 */
#include "envelope.hpp"
#include "voice_effect_tables.hpp"

QM_BINDING_DECODABLE(qm::api::VoiceEffectDto);
QM_BINDING_ENCODABLE(qm::api::VoiceEffectDto);
QM_BINDING_DECODABLE(qm::api::VoiceEffectWithVotesDto);
QM_BINDING_ENCODABLE(qm::api::VoiceEffectWithVotesDto);
QM_BINDING_DECODABLE(std::optional<qm::api::VoiceEffectWithVotesDto>);
QM_BINDING_DECODABLE(std::optional<std::vector<qm::api::VoiceEffectDto>>);
QM_API_ENVELOPED(qm::api::VoiceEffectDto);
QM_API_ENVELOPED(qm::api::VoiceEffectWithVotesDto);
QM_API_ENVELOPED(std::optional<qm::api::VoiceEffectWithVotesDto>);
QM_API_ENVELOPED(std::optional<std::vector<qm::api::VoiceEffectDto>>);

namespace qm::api {

std::string to_body(const VoiceEffectPatch& patch) {
    return binding::write_compact(patch);
}

std::expected<VoiceEffectPatch, JsonError> read_voice_effect_patch(const JsonValue& value) {
    // The value is already parsed, so the patch is read by walking that tree and not from text.
    JsonTreeReader reader(value);
    return binding::read_record<VoiceEffectPatch>(reader);
}

}  // namespace qm::api
