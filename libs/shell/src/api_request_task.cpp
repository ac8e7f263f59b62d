/*
 * Turns one core request into one web API call and packs the answer, good or bad, into the
 * response type that belongs to that request. run_api_request picks the call by the request's
 * variant index; requests that need more than passing the result through go to a helper coroutine,
 * the others are awaited in the switch itself. Client errors pass through failure_of, which keeps
 * only a status, except for a token refresh, whose failures become sign-out reasons. No state
 * outlives a call: each helper owns its request and borrows the client that run_api_request holds.
 */
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/shell/api_request_task.hpp>

namespace qm::shell {
namespace {

namespace req = core::api_req;
namespace resp = core::api_resp;

// What the core keeps of a failed call: the status the web API answered, or none when it could
// not be reached or its answer was unusable.
api::RequestFailure failure_of(const api::ApiError& error) {
    if (error.kind() == api::ApiError::Kind::Status) {
        // An answered 404 becomes status 404. A failure of another kind leaves the status unset,
        // so the core can tell a refusal from no usable answer.
        return api::RequestFailure{.status = error.status_code()};
    }
    return api::RequestFailure{};
}

// Keeps the value of a successful call and swaps the client's error for the core's smaller one. It
// takes the result by value, so callers move theirs in and the payload is moved on, not copied.
template <class T>
std::expected<T, api::RequestFailure> reduced(std::expected<T, api::ApiError> result) {
    if (!result) {
        return std::unexpected(failure_of(result.error()));
    }
    return std::move(*result);
}

// For outcomes with nothing to log. That includes failed calls: a failed effect list, for example,
// reaches the core as a failure inside the response, with no warning beside it.
ApiTaskOutcome answer(core::ApiResponse response) {
    return ApiTaskOutcome{.response = std::move(response), .warning = std::nullopt};
}

net::Awaitable<ApiTaskOutcome> refresh(api::ApiClient& client, req::RefreshToken request) {
    auto result = co_await client.refresh_token(request.twitch_id, request.refresh_token.expose());
    // Cleared before the result is looked at, so the token is gone on the success path and on both
    // failure paths. It can't move above the call, which still reads it.
    request.refresh_token.clear();
    // Starts from the pessimistic answer, and the branches below only improve on it. The request's
    // generation is handed back unchanged with the result.
    resp::SessionRefreshed refreshed{.result = std::unexpected(core::SignOutReason::SessionExpired),
                                     .generation = request.generation};
    if (result) {
        // Tokens that don't form a session leave SessionExpired in place, even though the call
        // itself succeeded.
        if (auto session = core::SignedInSession::from_tokens(
                result->access_token, result->refresh_token, result->id_token)) {
            refreshed.result = std::move(*session);
        }
    } else if (result.error() == api::TokenFailure::Transient) {
        // Only a transient failure is reported as Unreachable; any other token failure keeps
        // SessionExpired.
        refreshed.result = std::unexpected(core::SignOutReason::Unreachable);
    }
    co_return answer(std::move(refreshed));
}

net::Awaitable<ApiTaskOutcome> create(api::ApiClient& client, req::CreateVoiceEffect request) {
    // Parsing comes before any network use, so a bad body costs no call. The core sees the same
    // status 400 as for a refusal by the web API, and only the warning carries the parse error.
    auto patch = api::read_voice_effect_patch(request.body);
    if (!patch) {
        co_return ApiTaskOutcome{
            .response =
                resp::VoiceEffectCreated{std::unexpected(api::RequestFailure{.status = 400})},
            .warning =
                ApiTaskWarning{.message = invalid_create_payload, .error = patch.error().message()},
        };
    }
    auto result = co_await client.create_voice_effect(request.channel_id, *patch);
    co_return answer(resp::VoiceEffectCreated{reduced(std::move(result))});
}

net::Awaitable<ApiTaskOutcome> update(api::ApiClient& client, req::UpdateVoiceEffect request) {
    auto result =
        co_await client.update_voice_effect(request.channel_id, request.effect_id, request.patch);
    // The id is moved out only now, because the call above still needed it. It goes back with
    // failures too, so the response names its effect either way. The failure set here is a
    // placeholder that both branches overwrite.
    resp::VoiceEffectUpdated updated{.effect_id = std::move(request.effect_id),
                                     .result = std::unexpected(api::RequestFailure{})};
    if (result) {
        // The votes the web API adds to the answer are not the core's business.
        updated.result = std::move(result->effect);
    } else {
        updated.result = std::unexpected(failure_of(result.error()));
    }
    co_return answer(std::move(updated));
}

net::Awaitable<ApiTaskOutcome> remove(api::ApiClient& client, req::DeleteVoiceEffect request) {
    auto result = co_await client.delete_voice_effect(request.channel_id, request.effect_id);
    // The empty result already means success, so only a failed call has to change it.
    resp::VoiceEffectDeleted deleted{.effect_id = std::move(request.effect_id), .result = {}};
    if (!result) {
        deleted.result = std::unexpected(failure_of(result.error()));
    }
    co_return answer(std::move(deleted));
}

net::Awaitable<ApiTaskOutcome> app_config(api::ApiClient& client) {
    auto result = co_await client.app_config();
    if (!result) {
        co_return ApiTaskOutcome{
            .response = resp::AppConfig{std::unexpected(failure_of(result.error()))},
            .warning = ApiTaskWarning{.message = app_config_unavailable,
                                      .error = result.error().message()},
        };
    }
    // Handed on untrimmed: whether to use it, and when to ask again, is the core's decision.
    std::optional<ApiTaskWarning> warning;
    // Trimming serves this test only. An id of two spaces gives a warning and still a successful
    // response holding those two spaces.
    if (trim_white_space(result->twitch_client_id).empty()) {
        warning = ApiTaskWarning{.message = app_config_blank_client_id, .error = {}};
    }
    co_return ApiTaskOutcome{.response = resp::AppConfig{std::move(*result)},
                             .warning = std::move(warning)};
}

}  // namespace

net::Awaitable<ApiTaskOutcome> run_api_request(std::shared_ptr<api::ApiClient> client,
                                               core::ApiRequest request) {
    // The shared handle lives in this coroutine's frame until it completes, which keeps the client
    // alive for the helpers that take it by reference.
    api::ApiClient& api = *client;
    // Each awaited answer is named before it is used: g++ 12 destroys a temporary that a
    // co_await yields inside a larger expression too early, and the core then read freed texts.
    switch (request.index()) {
        case variant_index_v<req::RefreshToken, core::ApiRequest>:
            co_return co_await refresh(api, std::get<req::RefreshToken>(std::move(request)));
        case variant_index_v<req::ChannelConfiguration, core::ApiRequest>: {
            // A reference is enough here, since the request stays in this coroutine's frame across
            // the co_await. The helpers instead get the request moved into their own parameter.
            const auto& r = std::get<req::ChannelConfiguration>(request);
            auto result = co_await api.channel_configuration(r.channel_id);
            co_return answer(resp::ChannelConfiguration{reduced(std::move(result))});
        }
        case variant_index_v<req::ListVoiceEffects, core::ApiRequest>: {
            const auto& r = std::get<req::ListVoiceEffects>(request);
            auto result = co_await api.list_voice_effects(r.channel_id);
            co_return answer(resp::VoiceEffects{reduced(std::move(result))});
        }
        case variant_index_v<req::CreateVoiceEffect, core::ApiRequest>:
            co_return co_await create(api, std::get<req::CreateVoiceEffect>(std::move(request)));
        case variant_index_v<req::UpdateVoiceEffect, core::ApiRequest>:
            co_return co_await update(api, std::get<req::UpdateVoiceEffect>(std::move(request)));
        case variant_index_v<req::ServiceInfo, core::ApiRequest>: {
            auto result = co_await api.service_info();
            co_return answer(resp::ServiceInfo{reduced(std::move(result))});
        }
        case variant_index_v<req::AppConfig, core::ApiRequest>:
            co_return co_await app_config(api);
        case variant_index_v<req::DeleteVoiceEffect, core::ApiRequest>:
            co_return co_await remove(api, std::get<req::DeleteVoiceEffect>(std::move(request)));
        case variant_index_v<req::UpdateChannelConfiguration, core::ApiRequest>: {
            const auto& r = std::get<req::UpdateChannelConfiguration>(request);
            auto result = co_await api.update_channel_configuration(r.channel_id, r.changes);
            co_return answer(resp::ChannelConfigurationUpdated{reduced(std::move(result))});
        }
    }
    // Unreachable: every index is handled above.
    co_return answer(resp::ServiceInfo{std::unexpected(api::RequestFailure{})});
}

}  // namespace qm::shell
