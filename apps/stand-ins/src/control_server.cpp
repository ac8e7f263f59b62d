#include "control_server.hpp"

#include <charconv>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

#include "query_text.hpp"

namespace qm::stand_ins {
namespace {

// Content-Length is the body's size in bytes, as HTTP requires, so text outside ASCII is counted
// correctly. Each reply announces that the connection closes.
std::string response(std::uint16_t status, std::string_view reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::string count_body(std::string_view key, std::uint64_t count) {
    JsonWriter writer;
    writer.begin_object();
    writer.key(key);
    writer.value(count);
    writer.end_object();
    return std::move(writer).take();
}

struct Outcome {
    std::uint16_t status;
    std::string_view reason;
    std::string body;
};

Outcome answer(const ControlContext& context, std::string_view method, const Target& target) {
    const bool post = method == "POST";
    // This is the one route with an effect on the state that takes GET as well as POST. A known
    // path with the wrong method falls through to the final 404.
    if (target.path == "/vote" && (post || method == "GET")) {
        const auto effect = query_value(target.query, "effect");
        if (!effect || effect->empty()) {
            return {400, "Bad Request", R"({"message":"say which effect: /vote?effect=robot"})"};
        }
        const auto voter = query_value(target.query, "voter").value_or("");
        // The vote is cast before anything is published, so a refused vote sends no event. A
        // missing voter is passed on as an empty name.
        const auto vote = context.state->cast_vote(*effect, voter, context.clock());
        if (!vote) {
            return {404, "Not Found", R"({"message":"the channel has no such effect"})"};
        }
        // The record is encoded to text and parsed back to get a JsonValue, which then serves both
        // the event and the reply, so the two show the same vote. If either step fails, a fallback
        // value stands in and the request still completes.
        const std::string payload = binding::encode(*vote).value_or("null");
        auto parsed = read_json(payload);
        const JsonValue value = parsed ? std::move(*parsed) : JsonValue();
        const auto delivered = context.hub->publish(event_frame(vote->vote.id, "Vote", value));
        JsonWriter writer;
        writer.begin_object();
        writer.key("delivered");
        writer.value(static_cast<std::uint64_t>(delivered));
        writer.key("vote");
        writer.value(value);
        writer.end_object();
        return {200, "OK", std::move(writer).take()};
    }
    if (target.path == "/realtime/drop" && post) {
        return {200, "OK", count_body("dropped", context.hub->drop_all())};
    }
    if (target.path == "/fail-api" && post) {
        const auto text = query_value(target.query, "count").value_or("1");
        std::uint32_t count = 0;
        // Text that is empty, negative, followed by other characters ("3x") or too large for 32
        // bits (4294967296) gets a 400 and leaves the state alone. Zero is accepted.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end != text.data() + text.size()) {
            return {400, "Bad Request", R"({"message":"count is a number"})"};
        }
        context.state->fail_next_api_requests(count);
        return {200, "OK", count_body("failing", count)};
    }
    if ((target.path == "/hold-api" || target.path == "/release-api") && post) {
        const bool hold = target.path == "/hold-api";
        context.state->hold_api(hold);
        return {200, "OK", hold ? R"({"held":true})" : R"({"held":false})"};
    }
    if (target.path == "/status" && method == "GET") {
        return {200, "OK", count_body("realtimeConnections", context.hub->connections())};
    }
    return {404, "Not Found", R"({"message":"not found"})"};
}

}  // namespace

std::string control_answer(const ControlContext& context, const std::string& head) {
    // "METHOD target HTTP/1.1"
    const auto line_end = head.find("\r\n");
    // With no line break in the head, find gives npos and substr takes the whole head as the line.
    const std::string_view line = std::string_view(head).substr(0, line_end);
    const auto first = line.find(' ');
    // In "GET /status HTTP/1.1" the spaces are at 3 and 11, so the target is the 7 characters from
    // 4. A missing first space carries npos into `second`, so one test covers both; such a request
    // is answered without being logged.
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return response(400, "Bad Request", R"({"message":"bad request"})");
    }
    const std::string method(line.substr(0, first));
    const std::string target(line.substr(first + 1, second - first - 1));
    const Outcome outcome = answer(context, method, split_target(target));
    if (context.log) {
        context.log->write(
            {.server = "control", .method = method, .target = target, .status = outcome.status});
    }
    return response(outcome.status, outcome.reason, outcome.body);
}

std::expected<std::shared_ptr<net::LoopbackServer>, net::NetError> start_control_server(
    net::Runtime::Executor executor, ControlContext context) {
    return net::LoopbackServer::start(
        std::move(executor),
        [context = std::move(context)](
            std::expected<std::string, net::RequestHeadFailure> head) -> net::LoopbackReply {
            try {
                if (!head) {
                    return {.bytes = response(400, "Bad Request", R"({"message":"bad request"})")};
                }
                return {.bytes = control_answer(context, *head)};
            } catch (...) {
                return {.bytes = response(500, "Internal Server Error", "{}")};
            }
        });
}

}  // namespace qm::stand_ins
