/*
 * Checks the decoding of realtime messages, where a message gives either a complete frame or
 * nothing, with no error text. A table runs each message through decode_realtime_frame and turns
 * the result into a short string, so frames of different types can be compared in one column. Two
 * further tests look at what that string leaves out: the time in a hello and the payload of an
 * event.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/realtime_frame.hpp>

namespace {

using namespace qm::api;
using qm::JsonValue;

// A short picture of a decoded frame, or "-" for none.
std::string outline(std::string_view text) {
    auto frame = decode_realtime_frame(text);
    if (!frame) {
        return "-";
    }
    struct Outline {
        std::string operator()(const RealtimeHello& hello) const {
            return "hello " + std::to_string(hello.heartbeat_seconds);
        }
        std::string operator()(const RealtimeEventFrame& event) const {
            // The topic is shown as its enum number, so reordering the enumerators would break the
            // event rows.
            return "event " + event.id + " " + std::to_string(static_cast<int>(event.topic));
        }
        std::string operator()(const RealtimePing&) const { return "ping"; }
        std::string operator()(const RealtimeResync&) const { return "resync"; }
    };
    // The visitor needs an overload for each frame type in the variant; without one for a newly
    // added type this line would not compile.
    return std::visit(Outline{}, *frame);
}

TEST(RealtimeFrame, DecodesOrDropsEachMessage) {
    struct Case {
        std::string text;
        std::string outline;
    };
    const std::string hello_time = R"("serverTime":"2024-05-01T12:00:00Z")";
    // Ends right after the topic key, so a row supplies the topic and the closing brace. The
    // payload is null but present, which is enough; an event without the key is dropped.
    const std::string event = R"({"v":1,"type":"event","id":"e1","payload":null,"topic":)";
    // Only version 1 written as an integer passes; 1.0 and "1" do not. The type may also be a
    // number, where 0 is hello and 2 is ping, but 4 is out of range. The heartbeat ends at
    // 4294967295, the largest 32-bit unsigned value, and one more drops the frame. A topic is a
    // name, or an object with that name as its single key and null or {} as its value. Members
    // that a kind does not use are skipped unchecked: serverTime 5 is fine in a ping but drops a
    // hello.
    const Case cases[] = {
        {R"({"v":1,"type":"ping"})", "ping"},
        {R"({"type":"resync","v":1})", "resync"},
        {R"({"v":1,"type":"ping","extra":[1,{"a":null}],"serverTime":5})", "ping"},
        {" \t\r\n{\"v\":1,\"type\":\"ping\"} \n", "ping"},
        {R"({"v":1,"type":"ping"}x)", "-"},
        {"", "-"},
        {"  ", "-"},
        {"[1,2]", "-"},
        {R"(["v",1])", "-"},
        // version
        {R"({"v":2,"type":"ping"})", "-"},
        {R"({"v":0,"type":"ping"})", "-"},
        {R"({"v":2,"type":"nope"})", "-"},
        {R"({"v":255,"type":"ping"})", "-"},
        {R"({"v":256,"type":"ping"})", "-"},
        {R"({"v":-1,"type":"ping"})", "-"},
        {R"({"v":1.0,"type":"ping"})", "-"},
        {R"({"v":"1","type":"ping"})", "-"},
        {R"({"v":null,"type":"ping"})", "-"},
        {R"({"type":"ping"})", "-"},
        {R"({"v":1})", "-"},
        {R"({"v":1,"v":1,"type":"ping"})", "-"},
        // kind
        {R"({"v":1,"type":"ping","type":"ping"})", "-"},
        {R"({"v":1,"type":"Ping"})", "-"},
        {R"({"v":1,"type":2})", "ping"},
        {R"({"v":1,"type":0,"heartbeatSeconds":1,)" + hello_time + "}", "hello 1"},
        {R"({"v":1,"type":4})", "-"},
        {R"({"v":1,"type":null})", "-"},
        // hello
        {R"({"v":1,"type":"hello","heartbeatSeconds":30,)" + hello_time + "}", "hello 30"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":0,)" + hello_time + "}", "hello 0"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":4294967295,)" + hello_time + "}",
         "hello 4294967295"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":4294967296,)" + hello_time + "}", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":-1,)" + hello_time + "}", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":30.5,)" + hello_time + "}", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":"30",)" + hello_time + "}", "-"},
        {R"({"v":1,"type":"hello",)" + hello_time + "}", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":1,"serverTime":"yesterday"})", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":1,"serverTime":5})", "-"},
        {R"({"v":1,"type":"hello","heartbeatSeconds":1,"heartbeatSeconds":1,)" + hello_time + "}",
         "-"},
        // event
        {event + R"("Vote"})", "event e1 0"},
        {event + R"("BroadcastConfiguration"})", "event e1 1"},
        {event + R"("AddUpdateVoice"})", "event e1 2"},
        {event + R"({"DeleteVoice":null}})", "event e1 3"},
        {event + R"({"DeleteVoice":{}}})", "event e1 3"},
        {event + R"("vote"})", "-"},
        {event + R"({}})", "-"},
        {event + R"({"Vote":1}})", "-"},
        {event + R"({"Vote":{"a":1}}})", "-"},
        {event + R"({"Vote":null,"DeleteVoice":null}})", "-"},
        {event + R"({"Nope":null}})", "-"},
        {event + "null}", "-"},
        {R"({"v":1,"type":"event","id":"e1","topic":"Vote"})", "-"},
        {R"({"v":1,"type":"event","id":7,"topic":"Vote","payload":1})", "-"},
        {R"({"v":1,"type":"event","id":null,"topic":"Vote","payload":1})", "-"},
        {R"({"v":2,"type":"event","id":"e1","topic":"Vote","payload":1})", "-"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(outline(row.text), row.outline) << row.text;
    }
}

TEST(RealtimeFrame, HelloTimeIsReadInUtc) {
    auto frame = decode_realtime_frame(
        R"({"v":1,"type":"hello","serverTime":"2024-05-01T12:00:00+02:00","heartbeatSeconds":30})");
    ASSERT_TRUE(frame);
    const auto* hello = std::get_if<RealtimeHello>(&*frame);
    ASSERT_NE(hello, nullptr);
    // Noon at +02:00 is 10:00 in UTC. The members also stand in another order than in the table
    // above, which must not matter.
    EXPECT_EQ(hello->server_time, *qm::Timestamp::parse_rfc3339("2024-05-01T10:00:00Z"));
    EXPECT_EQ(hello->heartbeat_seconds, 30u);
}

TEST(RealtimeFrame, ThePayloadKeepsEveryValueKind) {
    // The key b comes twice, and the later value 2 wins; repeats inside a payload are allowed,
    // unlike a repeated v or type in the frame itself. The numbers sit at the edges:
    // 18446744073709551615 still fits 64 unsigned bits, and one more turns into a floating point
    // number.
    auto frame =
        decode_realtime_frame(R"({"v":1,"type":"event","id":"e","topic":"Vote","payload":)"
                              R"({"b":1,"a":[true,-2,1.5,"x",null],"b":2,"u":18446744073709551615,)"
                              R"("n":-9223372036854775808,"d":18446744073709551616}})");
    ASSERT_TRUE(frame);
    const auto& payload = std::get<RealtimeEventFrame>(*frame).payload;
    // The keys are listed in another order than in the message, so the comparison must not depend
    // on their order in the text.
    qm::JsonObject expected{
        {"a", qm::JsonArray{true, std::int64_t{-2}, 1.5, "x", nullptr}},
        {"b", std::uint64_t{2}},
        {"u", std::uint64_t{18446744073709551615u}},
        {"n", std::int64_t{INT64_MIN}},
        {"d", 18446744073709551616.0},
    };
    EXPECT_EQ(payload, JsonValue(expected));
}

}  // namespace
