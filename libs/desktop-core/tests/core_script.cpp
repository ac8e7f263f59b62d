/*
 * Implements the test harness: it builds tokens, sessions and start-up messages, and compares
 * command lists with readable failures. Sessions are made by encoding claims into an ID token and
 * having the session code decode them again, so they take the same path as a real login's tokens.
 * On a mismatch, same_commands has both lists described, one line per command, and API requests
 * and audio commands are passed on to describers of their own. The equality of the commands
 * decides the result, never their description.
 */
#include "core_script.hpp"

#include <sstream>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::core::testing {
namespace {

// The quotes make empty texts and outer spaces visible in a failure message. Quotes inside the
// text are not escaped.
std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A missing text prints as none without quotes, so it differs from a present text that reads
// "none".
std::string optional_text(const std::optional<std::string>& text) {
    return text ? in_quotes(*text) : "none";
}

// The index is read only after mix has been ruled out, and must be present for such a channel.
std::string channel_text(const domain::InputChannel& channel) {
    return channel.is_mix() ? "mix" : "channel " + std::to_string(*channel.index());
}

// Picks the branch by the type the variant holds. A kind without a branch still compiles and is
// printed by its place in the variant, counted from zero.
std::string describe_audio(const domain::AudioCommand& command) {
    namespace a = domain::audio_cmd;
    std::ostringstream out;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, a::SetMuted>) {
                out << "SetMuted " << c.muted;
            } else if constexpr (std::is_same_v<C, a::SetInputGainDb>) {
                out << "SetInputGainDb " << c.db;
            } else if constexpr (std::is_same_v<C, a::SetInputChannel>) {
                out << "SetInputChannel " << channel_text(c.channel);
            } else if constexpr (std::is_same_v<C, a::SelectDevice>) {
                // The cast makes the stream print the role as a number.
                out << "SelectDevice " << int(c.role) << " " << in_quotes(c.choice);
            } else if constexpr (std::is_same_v<C, a::ConfigureDevices>) {
                out << "ConfigureDevices " << channel_text(c.input_channel) << " "
                    << in_quotes(c.input) << " " << in_quotes(c.main_output) << " "
                    << in_quotes(c.preview_output);
            } else if constexpr (std::is_same_v<C, a::SetLane>) {
                out << "SetLane " << in_quotes(c.effect) << " " << in_quotes(c.kind) << " "
                    << write_canonical(c.params);
            } else if constexpr (std::is_same_v<C, a::RemoveLane>) {
                out << "RemoveLane " << in_quotes(c.effect);
            } else if constexpr (std::is_same_v<C, a::SetParam>) {
                out << "SetParam " << in_quotes(c.effect) << " " << c.index << " " << c.value;
            } else if constexpr (std::is_same_v<C, a::Activate>) {
                out << "Activate " << c.token << " " << optional_text(c.effect);
                // Without a duration the line ends after the effect, so a limited activation can
                // be told from an open one.
                if (c.duration_ms) {
                    out << " for " << *c.duration_ms << " ms";
                }
            } else if constexpr (std::is_same_v<C, a::Stop>) {
                out << "Stop " << c.token;
            } else if constexpr (std::is_same_v<C, a::StopAfter>) {
                out << "StopAfter " << c.token << " " << c.delay_ms << " ms";
            } else if constexpr (std::is_same_v<C, a::PlaySound>) {
                out << "PlaySound " << int(c.sound) << " " << c.volume;
            } else if constexpr (std::is_same_v<C, a::SetPreview>) {
                out << "SetPreview " << optional_text(c.effect);
            } else if constexpr (std::is_same_v<C, a::PlayActivationSound>) {
                out << "PlayActivationSound " << c.volume;
            } else {
                out << "audio kind " << command.index();
            }
        },
        command);
    return out.str();
}

// Works like describe_audio. UpdateChannelConfiguration, for example, has no branch and prints
// only its place in the variant, so two such requests with different texts look the same in a
// failure message although they compare as unequal.
std::string describe_request(const ApiRequest& request) {
    std::ostringstream out;
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, api_req::RefreshToken>) {
                out << "RefreshToken " << in_quotes(r.twitch_id) << " "
                    << in_quotes(r.refresh_token.expose()) << " gen " << r.generation;
            } else if constexpr (std::is_same_v<R, api_req::ChannelConfiguration>) {
                out << "ChannelConfiguration " << in_quotes(r.channel_id);
            } else if constexpr (std::is_same_v<R, api_req::ListVoiceEffects>) {
                out << "ListVoiceEffects " << in_quotes(r.channel_id);
            } else if constexpr (std::is_same_v<R, api_req::UpdateVoiceEffect>) {
                out << "UpdateVoiceEffect " << in_quotes(r.channel_id) << " "
                    << in_quotes(r.effect_id);
            } else if constexpr (std::is_same_v<R, api_req::AppConfig>) {
                out << "AppConfig";
            } else {
                out << "request kind " << request.index();
            }
        },
        request);
    return out.str();
}

// The outer level of the description: Api and Audio commands print their name here and leave the
// rest of the line to describe_request and describe_audio.
std::string describe_command(const CoreCommand& command) {
    std::ostringstream out;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::StartLogin>) {
                out << "StartLogin " << c.attempt;
            } else if constexpr (std::is_same_v<C, cmd::AbortLogin>) {
                out << "AbortLogin " << c.attempt;
            } else if constexpr (std::is_same_v<C, cmd::ExchangeLoginCode>) {
                out << "ExchangeLoginCode " << in_quotes(c.code.expose()) << " "
                    << in_quotes(c.code_verifier.expose());
            } else if constexpr (std::is_same_v<C, cmd::StoreLogin>) {
                // Shows a part of the session; the refresh and ID tokens are left out, so sessions
                // that differ just there print the same line.
                out << "StoreLogin " << in_quotes(c.session.subject) << " "
                    << in_quotes(c.session.access_token.expose()) << " exp "
                    << c.session.expires_at;
            } else if constexpr (std::is_same_v<C, cmd::ClearStoredLogin>) {
                out << "ClearStoredLogin";
            } else if constexpr (std::is_same_v<C, cmd::SaveSettings>) {
                // A selection of the settings. When two lists fail to match but these lines agree,
                // the difference lies in a setting that is not printed.
                out << "SaveSettings (gain " << c.settings.audio.input_gain_db << ", volume "
                    << c.settings.audio.activation_sound_volume << ", theme "
                    << int(c.settings.theme) << ", profiles " << c.settings.voice_profiles.size()
                    << ")";
            } else if constexpr (std::is_same_v<C, cmd::Api>) {
                out << "Api " << describe_request(c.request);
            } else if constexpr (std::is_same_v<C, cmd::Audio>) {
                out << "Audio " << describe_audio(c.command);
            } else if constexpr (std::is_same_v<C, cmd::ConnectRealtime>) {
                out << "ConnectRealtime " << in_quotes(c.channel_id) << " "
                    << in_quotes(c.id_token.expose());
            } else if constexpr (std::is_same_v<C, cmd::DisconnectRealtime>) {
                out << "DisconnectRealtime";
            } else if constexpr (std::is_same_v<C, cmd::After>) {
                out << "After " << c.delay_ms;
            } else if constexpr (std::is_same_v<C, cmd::FetchTwitchUser>) {
                out << "FetchTwitchUser " << in_quotes(c.access_token.expose()) << " gen "
                    << c.generation;
            } else if constexpr (std::is_same_v<C, cmd::OpenUrl>) {
                out << "OpenUrl " << in_quotes(c.url);
            } else if constexpr (std::is_same_v<C, cmd::SaveQueryCache>) {
                // The configuration prints as 1 or 0 for present or absent. The number of effects
                // is 0 both for a missing list and for an empty one.
                out << "SaveQueryCache " << in_quotes(c.cache.channel) << " config "
                    << c.cache.configuration.has_value() << " effects "
                    << (c.cache.effects ? c.cache.effects->size() : 0);
            } else if constexpr (std::is_same_v<C, cmd::SaveAppConfigCache>) {
                out << "SaveAppConfigCache " << in_quotes(c.config.twitch_client_id);
            } else if constexpr (std::is_same_v<C, cmd::LoadProfilePicture>) {
                out << "LoadProfilePicture " << in_quotes(c.url);
            } else if constexpr (std::is_same_v<C, cmd::CheckForUpdate>) {
                out << "CheckForUpdate";
            } else {
                out << "command kind " << command.index();
            }
        },
        command);
    return out.str();
}

}  // namespace

// The payload is encoded as given, without checking that it is JSON, which lets the claims tests
// pass in broken payloads such as "sub=a".
std::string id_token_with_payload(std::string_view payload_json) {
    return "eyJhbGciOiJub25lIn0." +
           crypto::base64_encode(crypto::as_bytes(payload_json), crypto::Base64::UrlSafeNoPadding) +
           ".sig";
}

// The subject is put into the JSON unescaped, so it must hold no quotes or backslashes. For "e"
// and -20 the payload is {"sub":"e","exp":-20}.
std::string id_token_for(std::string_view sub, std::int64_t exp) {
    return id_token_with_payload(R"({"sub":")" + std::string(sub) + R"(","exp":)" +
                                 std::to_string(exp) + "}");
}

SignedInSession session_of(std::string_view subject, std::int64_t expires_at,
                           std::string_view tag) {
    // Subject and expiry are not set directly; from_tokens reads them back out of the ID token. An
    // empty subject therefore gives no session.
    auto session = SignedInSession::from_tokens(SecretString("access-" + std::string(tag)),
                                                SecretString("refresh-" + std::string(tag)),
                                                SecretString(id_token_for(subject, expires_at)));
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(session.has_value());
    return std::move(*session);
}

StartupData startup_with(SignedInSession session) {
    StartupData data;
    data.session = std::move(session);
    return data;
}

std::vector<CoreCommand> Script::start_signed_in(std::string_view subject) {
    // The hour counts from the fixed start of the script, not from its current clock: the expiry
    // is 1,700,003,600 even if advance was called before.
    return send(msg::Started{startup_with(session_of(subject, start_unix_s + 3600))});
}

std::vector<CoreCommand> Script::start_signed_out() {
    // Start-up data left at its defaults, without a session being put in.
    return send(msg::Started{StartupData{}});
}

std::string describe(const std::vector<CoreCommand>& list) {
    std::string text;
    for (const CoreCommand& command : list) {
        text += "  " + describe_command(command) + "\n";
    }
    // An empty list gets a line of its own, so a failure message does not show a blank where
    // commands were expected.
    return text.empty() ? "  (none)\n" : text;
}

::testing::AssertionResult same_commands(const std::vector<CoreCommand>& actual,
                                         const std::vector<CoreCommand>& expected) {
    // Order and number of the commands count as well as their contents. The descriptions are built
    // only after this comparison has failed.
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "commands differ\nactual:\n"
                                         << describe(actual) << "expected:\n"
                                         << describe(expected);
}

}  // namespace qm::core::testing
