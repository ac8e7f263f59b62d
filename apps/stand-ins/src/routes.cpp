/*
 * Turns a parsed request into an answer for the sign-in page, the token calls, the Twitch calls
 * and the web API. Routes::answer picks the handler by path, and the handlers read and change the
 * shared state. A change to the configuration or to a voice effect is also published through the
 * hub before the answer is returned, so open realtime connections learn of it. A login runs from
 * sign_in_page, which issues a code for a challenge, to token_exchange, which checks the verifier
 * and hands out the tokens that signed_in, validate and helix later recognise.
 */
#include "routes.hpp"

#include <charconv>
#include <chrono>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/net/url.hpp>

#include "id_tokens.hpp"
#include "query_text.hpp"

namespace qm::stand_ins {
namespace {

// How long the handed-out tokens claim to last: long enough that a demo never refreshes, short
// enough that a day-long run shows a refresh.
constexpr std::int64_t token_lifetime_s = 4 * 3600;

// Folds ASCII letters only ("A" is 65, and 65 + 32 = 97 is "a"); other bytes must match exactly.
// That is enough for header names and authorization schemes.
bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

Answer json(std::uint16_t status, std::string body) {
    return Answer{.status = status, .body = std::move(body)};
}

// The status stands in the body as well as in the answer, and both come from the same argument, so
// they cannot differ.
Answer failure(std::uint16_t status, std::string_view message) {
    JsonWriter body;
    body.begin_object();
    body.key("status");
    body.value(status);
    body.key("message");
    body.value(message);
    body.end_object();
    return json(status, std::move(body).take());
}

// Wraps one record as {"data": ...}, the shape in which the web API's records are sent.
template <class T>
std::string enveloped(const T& record) {
    JsonWriter writer;
    writer.begin_object();
    writer.key("data");
    (void)binding::encode(writer, record);
    writer.end_object();
    return std::move(writer).take();
}

// The same envelope around an array; no records give an empty array, not a missing member.
template <class T>
std::string enveloped_list(const std::vector<T>& records) {
    JsonWriter writer;
    writer.begin_object();
    writer.key("data");
    writer.begin_array();
    for (const T& record : records) {
        (void)binding::encode(writer, record);
    }
    writer.end_array();
    writer.end_object();
    return std::move(writer).take();
}

// Goes through text, encoding the record and reading it back, because event_frame takes a
// JsonValue. A record that cannot be encoded is read as null.
template <class T>
JsonValue as_json(const T& record) {
    auto value = read_json(binding::encode(record).value_or("null"));
    return value ? std::move(*value) : JsonValue();
}

// Empty segments vanish, so "/channels//7/" gives "channels" and "7". A caller that counts
// segments therefore treats a trailing slash as absent.
std::vector<std::string> segments_of(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const auto end = path.find('/');
        segments.emplace_back(path.substr(0, end));
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    }
    return segments;
}

// The text after "<scheme> " in the Authorization header, when it has that scheme.
std::optional<std::string_view> credentials(const Request& request, std::string_view scheme) {
    const auto value = request.header("Authorization");
    // The length test comes first: it refuses a scheme with nothing after it and makes the index
    // of the space below valid. The result is a view into the request's header, so it must not
    // outlive the request.
    if (!value || value->size() <= scheme.size() + 1 ||
        !equal_without_case(value->substr(0, scheme.size()), scheme) ||
        (*value)[scheme.size()] != ' ') {
        return std::nullopt;
    }
    return value->substr(scheme.size() + 1);
}

// A member of a JSON object body that must be a string.
std::optional<std::string> string_member(const JsonValue& body, std::string_view key) {
    const auto* object = body.as_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    const auto found = object->find(key);
    if (found == object->end() || !found->second.is_string()) {
        return std::nullopt;
    }
    return *found->second.as_string();
}

// Other keys are ignored, but a known key with a wrong type spoils the whole patch, so that
// nothing is applied by halves. An empty object gives a patch that sets nothing.
std::optional<api::ChannelConfigurationPatch> configuration_patch(const JsonValue& body) {
    const auto* object = body.as_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    api::ChannelConfigurationPatch patch;
    for (const auto& [key, value] : *object) {
        if (key == "votingIsEnabled" && value.as_bool()) {
            patch.voting_is_enabled = *value.as_bool();
        } else if (key == "chatMessage" && value.as_string()) {
            // The cooldown is stored in 32 signed bits. 3000000000 is above 2147483647, so it
            // fails this test and falls to the refusal below instead of wrapping round.
            patch.chat_message = *value.as_string();
        } else if (key == "cooldown" && value.as_unsigned() && *value.as_unsigned() <= INT32_MAX) {
            patch.cooldown_ms = static_cast<std::int32_t>(*value.as_unsigned());
        } else if (key == "votingIsEnabled" || key == "chatMessage" || key == "cooldown") {
            return std::nullopt;
        }
    }
    return patch;
}

// The whole text must be a number from 1 to 65535: "8080" passes, while "80a" stops early, "-1"
// does not parse as unsigned, and "0" and "70000" are out of range.
std::optional<std::uint16_t> port_number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Both texts go into the markup as they are, without escaping, so pass only fixed text, as the
// callers here do.
std::string page(std::string_view title, std::string_view text) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head><body><h1>" + std::string(title) + "</h1><p>" + std::string(text) +
           "</p></body></html>";
}

}  // namespace

// The first header of that name wins. The view points into this request's headers and is valid
// only as long as they are.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_without_case(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

Timestamp system_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return Timestamp(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
}

// The fixed paths also test the method. A wrong method there falls through to web_api, which does
// not know the path and answers 404, not 405.
Answer Routes::answer(const Request& request) {
    const Target target = split_target(request.target);
    const std::string_view path = target.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (path == "/auth/app/login" && get) {
        return sign_in_page(target.query);
    }
    if (path == "/auth/app/done" && get) {
        return Answer{.content_type = "text/html; charset=utf-8",
                      .body = page("Signed in",
                                   "You are signed in to the QuillMarsh stand-ins. "
                                   "You can close this tab.")};
    }
    if (path == "/auth/app/exchange" && post) {
        return token_exchange(request);
    }
    if (path == "/refresh-token" && post) {
        return token_refresh(request);
    }
    if (path == "/oauth2/validate" && get) {
        return validate(request);
    }
    if (path.starts_with("/helix/")) {
        return helix(request, path, target.query);
    }
    return web_api(request, path);
}

// "/info" and "/app/config" must match exactly, while everything below "channels" counts, whether
// or not such a resource exists.
bool Routes::is_web_api(std::string_view path) {
    const auto segments = segments_of(path);
    return path == "/info" || path == "/app/config" ||
           (!segments.empty() && segments.front() == "channels");
}

// Sign-in, token and Twitch paths are not web API paths, so a hold never touches them and a login
// can still finish.
bool Routes::held(const Request& request) const {
    return is_web_api(split_target(request.target).path) && state_.api_held();
}

// The order of the checks decides which error wins: unknown path, then a planned failure, then a
// wrong method or a missing sign-in.
Answer Routes::web_api(const Request& request, std::string_view path) {
    if (!is_web_api(path)) {
        return failure(404, "Not found");
    }
    // Asked only once the path is known to be the web API's, so a stray request cannot use up a
    // failure meant for it.
    if (state_.take_api_failure()) {
        return failure(503, "Service unavailable");
    }
    if (path == "/info") {
        return request.method == "GET" ? json(200, enveloped(state_.service()))
                                       : failure(405, "Method not allowed");
    }
    if (path == "/app/config") {
        return request.method == "GET" ? json(200, enveloped(state_.app_config()))
                                       : failure(405, "Method not allowed");
    }
    // The two paths above are answered without a sign-in; everything from here on needs one.
    if (!signed_in(request)) {
        return failure(401, "Unauthorized");
    }
    return channel(request, segments_of(path));
}

Answer Routes::channel(const Request& request, const std::vector<std::string>& segments) {
    // The count is tested first, since segments 1 and 2 are read without further checks. Segment 0
    // is "channels" already, because web_api lets nothing else through to here.
    if (segments.size() < 3 || segments[1] != demo_channel_id) {
        return failure(404, "Not found");
    }
    // Read once, so that one request works with a single time throughout.
    const auto now = clock_();
    const std::string& method = request.method;
    // Parsed only by the branches that call it, so a GET or DELETE with a broken body is not
    // refused for it.
    const auto body = [&] { return read_json(request.body); };
    if (segments.size() == 3 && segments[2] == "configuration") {
        if (method == "GET") {
            return json(200, enveloped(state_.configuration(now)));
        }
        if (method == "POST") {
            const auto parsed = body();
            const auto patch = parsed ? configuration_patch(*parsed) : std::nullopt;
            if (!patch) {
                return failure(400, "Bad configuration");
            }
            // The state changes first, and both the event and the answer carry the configuration
            // it returned, so they agree with each other. The event's 6 random bytes become 8
            // characters of its id.
            const auto configuration = state_.update_configuration(*patch, now);
            hub_.publish(event_frame("configuration-" + random_text(6), "BroadcastConfiguration",
                                     as_json(configuration)));
            return json(200, enveloped(configuration));
        }
        return failure(405, "Method not allowed");
    }
    if (segments[2] != "voice-effects" || segments.size() > 4) {
        return failure(404, "Not found");
    }
    if (segments.size() == 3) {
        if (method == "GET") {
            return json(200, enveloped_list(state_.effects()));
        }
        if (method != "POST") {
            return failure(405, "Method not allowed");
        }
        const auto parsed = body();
        // The second branch only carries the parse error over into the same type, so that bad JSON
        // and a bad patch both end in the 400 below.
        const auto patch =
            parsed
                ? api::read_voice_effect_patch(*parsed)
                : std::expected<api::VoiceEffectPatch, JsonError>(std::unexpected(parsed.error()));
        const auto created = patch ? state_.create_effect(*patch, now) : std::nullopt;
        if (!created) {
            return failure(400, "Bad voice effect");
        }
        hub_.publish(event_frame("voice-" + random_text(6), "AddUpdateVoice", as_json(*created)));
        return json(200, enveloped(*created));
    }
    // Exactly four segments are left at this point: fewer than three, three, and more than four
    // have all returned above.
    const std::string& id = segments[3];
    if (method == "GET") {
        const auto effect = state_.effect(id);
        return effect ? json(200, enveloped(*effect)) : failure(404, "Not found");
    }
    // The body is judged before the id, so a bad body for an unknown effect gives 400, not 404.
    if (method == "PATCH") {
        const auto parsed = body();
        if (!parsed) {
            return failure(400, "Bad voice effect");
        }
        const auto patch = api::read_voice_effect_patch(*parsed);
        if (!patch) {
            return failure(400, "Bad voice effect");
        }
        const auto updated = state_.update_effect(id, *patch, now);
        if (!updated) {
            return failure(404, "Not found");
        }
        // The event carries only the effect, in the same form as after a creation, while the
        // answer carries the whole update record.
        hub_.publish(
            event_frame("voice-" + random_text(6), "AddUpdateVoice", as_json(updated->effect)));
        return json(200, enveloped(*updated));
    }
    if (method == "DELETE") {
        // The event is published only when something was deleted; a second DELETE of the same id
        // gets 404 and sends nothing.
        if (!state_.delete_effect(id)) {
            return failure(404, "Not found");
        }
        hub_.publish(event_frame("voice-" + random_text(6), "DeleteVoice",
                                 JsonValue(JsonObject{{"id", id}})));
        // This record has a data member of its own, so it is encoded directly and not put in the
        // envelope again.
        const api::DeleteSuccess deleted{.data = {.success = true}, .success = true};
        return json(200, binding::encode(deleted).value_or("{}"));
    }
    return failure(405, "Method not allowed");
}

// Answers with a redirect straight away. The code is issued for the challenge, which
// token_exchange later compares with the verifier, and the state goes back unchanged so the
// program can match the reply to its request.
Answer Routes::sign_in_page(std::string_view query) {
    const auto port = query_value(query, "redirect_port");
    const auto state = query_value(query, "state");
    const auto challenge = query_value(query, "code_challenge");
    const auto method = query_value(query, "code_challenge_method");
    const auto port_value = port ? port_number(*port) : std::nullopt;
    // A missing method also differs from "S256", because an empty optional equals no value; only
    // that method is accepted.
    if (!port_value || !state || state->empty() || !challenge || challenge->empty() ||
        method != "S256") {
        return Answer{.status = 400,
                      .content_type = "text/html; charset=utf-8",
                      .body = page("Bad sign-in request", "The login link is incomplete.")};
    }
    // The streamer "approves" at once: straight back to the program's loopback server, which
    // is always on 127.0.0.1 whatever the request says.
    const std::string code = state_.issue_code(*challenge);
    // Both values are encoded, since a bare "&" in the state would otherwise cut the callback's
    // query short.
    const std::string location = "http://127.0.0.1:" + std::to_string(*port_value) +
                                 "/callback?code=" + net::form_urlencode_component(code) +
                                 "&state=" + net::form_urlencode_component(*state);
    // The redirect holds a code made for this one sign-in, so the browser is told not to store it.
    return Answer{.status = 302,
                  .content_type = "text/html; charset=utf-8",
                  .body = page("Signing in", "Back to QuillMarsh…"),
                  .headers = {{"Location", location}, {"Cache-Control", "no-store"}}};
}

// Shared by the exchange and the refresh, so both return the same shape and a fresh set of tokens.
// One clock reading serves the ID token's expiry and the time of issue.
std::string Routes::token_answer() const {
    const auto now = clock_();
    JsonWriter writer;
    writer.begin_object();
    writer.key("data");
    writer.begin_object();
    writer.key("accessToken");
    writer.value(std::string(access_token_prefix) + random_text(24));
    writer.key("refreshToken");
    writer.value(std::string(refresh_token_prefix) + random_text(24));
    writer.key("expiresIn");
    writer.value(token_lifetime_s);
    writer.key("idToken");
    // The expiry is in seconds and absolute, the current time plus 14400, while expiresIn above is
    // the bare 14400.
    writer.value(make_id_token(demo_channel_id, now.unix_seconds() + token_lifetime_s));
    writer.key("scope");
    writer.begin_array();
    writer.value("user:read:email");
    writer.value("user:edit:broadcast");
    writer.end_array();
    writer.key("obtainmentTimestamp");
    // Milliseconds, unlike the expiry: 1700000000 s and 250000000 ns give 1700000000250.
    writer.value(now.unix_seconds() * 1000 + now.nanosecond() / 1'000'000);
    writer.end_object();
    writer.end_object();
    return std::move(writer).take();
}

Answer Routes::token_exchange(const Request& request) {
    const auto body = read_json(request.body);
    // Bad JSON, a missing member and a member that is not a string all become none here and share
    // one 400.
    const auto code = body ? string_member(*body, "code") : std::nullopt;
    const auto verifier = body ? string_member(*body, "codeVerifier") : std::nullopt;
    if (!code || !verifier) {
        return failure(400, "Bad exchange request");
    }
    const auto challenge = state_.take_challenge(*code);
    // The verifier is hashed again and must give the challenge that came with the login link. An
    // unknown code gets the same answer as a wrong verifier.
    if (!challenge || *challenge != pkce_challenge(*verifier)) {
        return failure(400, "Invalid code");
    }
    return json(200, token_answer());
}

// A malformed body gives 400; a well-formed one with the wrong channel or the wrong kind of token
// gives 401.
Answer Routes::token_refresh(const Request& request) {
    const auto body = read_json(request.body);
    const auto twitch_id = body ? string_member(*body, "twitchId") : std::nullopt;
    const auto refresh = body ? string_member(*body, "refreshToken") : std::nullopt;
    if (!twitch_id || !refresh) {
        return failure(400, "Bad refresh request");
    }
    if (*twitch_id != demo_channel_id || !refresh->starts_with(refresh_token_prefix)) {
        return failure(401, "Invalid refresh token");
    }
    return json(200, token_answer());
}

// Expects the scheme "OAuth", where helix expects "Bearer". The members stand at the top level,
// without the data envelope.
Answer Routes::validate(const Request& request) const {
    const auto token = credentials(request, "OAuth");
    if (!token || !token->starts_with(access_token_prefix)) {
        return failure(401, "invalid access token");
    }
    JsonWriter writer;
    writer.begin_object();
    writer.key("client_id");
    writer.value(demo_twitch_client_id);
    writer.key("login");
    writer.value(demo_login);
    writer.key("scopes");
    writer.begin_array();
    writer.value("user:read:email");
    writer.value("user:edit:broadcast");
    writer.end_array();
    writer.key("user_id");
    writer.value(demo_channel_id);
    writer.key("expires_in");
    // The token's text carries no time of issue, so the full lifetime is reported at every call.
    writer.value(token_lifetime_s);
    writer.end_object();
    return json(200, std::move(writer).take());
}

Answer Routes::helix(const Request& request, std::string_view path, std::string_view) {
    const auto token = credentials(request, "Bearer");
    // The credentials are checked before the path, so an unknown Helix path without a token gives
    // 401, not 404. A missing Client-Id header compares as unequal and is refused too.
    if (!token || !token->starts_with(access_token_prefix) ||
        request.header("Client-Id") != demo_twitch_client_id) {
        return failure(401, "Invalid OAuth token");
    }
    if (path == "/helix/users" && request.method == "GET") {
        // The single user is put in a vector because the answer's data member is a list.
        return json(200, enveloped_list(std::vector{state_.helix_user()}));
    }
    if (path == "/helix/users/extensions/list" && request.method == "GET") {
        return json(200, enveloped_list(state_.extensions()));
    }
    if (path == "/helix/users/extensions") {
        if (request.method == "PUT") {
            const auto body = read_json(request.body);
            const auto* object = body ? body->as_object() : nullptr;
            // Without an object this iterator belongs to no container. The condition below tests
            // the object first and so never compares it.
            const auto data = object ? object->find("data") : JsonObject::const_iterator();
            if (object == nullptr || data == object->end() || !data->second.is_object()) {
                return failure(400, "Missing data");
            }
            state_.set_active_extensions(data->second);
        } else if (request.method != "GET") {
            return failure(405, "Method not allowed");
        }
        // Reached by GET and by a successful PUT, so a PUT answers with the extensions as they
        // stand after the change.
        JsonWriter writer;
        writer.begin_object();
        writer.key("data");
        writer.value(state_.active_extensions());
        writer.end_object();
        return json(200, std::move(writer).take());
    }
    return failure(404, "Not found");
}

// The web API's bearer token is the ID token, not the access token. An access token has just one
// dot, after its prefix, so id_token_subject finds no payload in it and the result is false.
bool Routes::signed_in(const Request& request) const {
    const auto token = credentials(request, "Bearer");
    return token && id_token_subject(*token) == demo_channel_id;
}

// None means that the upgrade may go ahead; otherwise the result is the answer to send. The path
// is checked before the sign-in, so a wrong channel gives 404 even without a token.
std::optional<Answer> Routes::refuse_realtime(const Request& request) const {
    const auto segments = segments_of(split_target(request.target).path);
    if (segments.size() != 3 || segments[0] != "channels" || segments[1] != demo_channel_id ||
        segments[2] != "events") {
        return failure(404, "Not found");
    }
    if (!signed_in(request)) {
        return failure(401, "Unauthorized");
    }
    return std::nullopt;
}

// Announces the shared heartbeat constant, so a change of the interval there reaches the hello
// frame as well.
std::string Routes::hello() const {
    return hello_frame(clock_(), realtime_heartbeat_s);
}

}  // namespace qm::stand_ins
