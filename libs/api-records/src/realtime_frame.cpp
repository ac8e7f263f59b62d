/*
 * Decodes one realtime text message into a hello, event, ping or resync frame, or into nothing if
 * it does not fit. decode_realtime_frame reads the object once, checks v on the way and keeps the
 * other members as entries; it then takes out type and gives the rest to the reader for that kind.
 * The members are buffered because type may come after the ones whose meaning depends on it. A
 * caller learns only that a message was refused, not why.
 */
#include <array>
#include <utility>
#include <vector>

#include <quillmarsh/api-records/realtime_frame.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm::api {
namespace {

// A member other than `v`, read whole and kept in the order of the text.
struct Entry {
    std::string key;
    JsonValue value;
};
using Entries = std::vector<Entry>;

// The values are indexes into kind_names, so both must keep the same order: Ping is 2 and
// kind_names[2] is "ping".
enum class Kind : std::uint8_t { Hello, Event, Ping, Resync };
constexpr std::array<std::string_view, 4> kind_names = {"hello", "event", "ping", "resync"};
// An index into this list is cast straight to RealtimeTopic, so the order must match that enum.
constexpr std::array<std::string_view, 4> topic_names = {"Vote", "BroadcastConfiguration",
                                                         "AddUpdateVoice", "DeleteVoice"};

// The match is exact, case included, so "Hello" is not found in kind_names.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

// A kind may come as a name or as a number: "event" and 1 both give Event, while 4, -1 or an
// unknown name gives nothing.
std::optional<Kind> kind_of(const JsonValue& value) {
    if (const auto* name = value.as_string()) {
        auto index = index_of(kind_names, *name);
        return index ? std::optional(static_cast<Kind>(*index)) : std::nullopt;
    }
    // The bound is tested before the cast, so a number without an enumerator never becomes a Kind.
    if (const auto* number = value.as_unsigned(); number && *number < kind_names.size()) {
        return static_cast<Kind>(*number);
    }
    return std::nullopt;
}

// A topic by its name, or as an object with that one name holding null or an empty object.
std::optional<RealtimeTopic> topic_of(const JsonValue& value) {
    std::optional<std::size_t> index;
    // Unlike a kind, a topic has no numeric form. "Vote", {"Vote":null} and {"Vote":{}} all give
    // index 0, but {"Vote":1} leaves the index empty.
    if (const auto* name = value.as_string()) {
        index = index_of(topic_names, *name);
    } else if (const auto* object = value.as_object(); object && object->size() == 1) {
        // Reading the first member is valid because the size was just tested to be 1.
        const auto& [key, inner] = *object->begin();
        const auto* inner_object = inner.as_object();
        if (inner.is_null() || (inner_object != nullptr && inner_object->empty())) {
            index = index_of(topic_names, key);
        }
    }
    return index ? std::optional(static_cast<RealtimeTopic>(*index)) : std::nullopt;
}

// The entries named in `keys`, each exactly once; others are ignored.
template <std::size_t N>
std::optional<std::array<const JsonValue*, N>> pick(const Entries& entries,
                                                    const std::array<std::string_view, N>& keys) {
    // Slots follow the order of keys, not that of the message, so callers can read them by fixed
    // position. A null pointer means the key was not seen; a JSON null still gives a non-null
    // pointer and counts as present. The pointers lead into entries, which must stay unchanged
    // while they are in use.
    std::array<const JsonValue*, N> found{};
    for (const Entry& entry : entries) {
        if (auto index = index_of(keys, entry.key)) {
            if (found[*index] != nullptr) {
                return std::nullopt;
            }
            found[*index] = &entry.value;
        }
    }
    for (const JsonValue* value : found) {
        if (value == nullptr) {
            return std::nullopt;
        }
    }
    return found;
}

std::optional<RealtimeFrame> read_hello(const Entries& entries) {
    auto members = pick(entries, std::array<std::string_view, 2>{"serverTime", "heartbeatSeconds"});
    if (!members) {
        return std::nullopt;
    }
    const auto* time_text = (*members)[0]->as_string();
    const auto* heartbeat = (*members)[1]->as_unsigned();
    // The range is tested before the narrowing cast below: 4294967295 passes and 4294967296
    // refuses the frame.
    if (time_text == nullptr || heartbeat == nullptr || *heartbeat > UINT32_MAX) {
        return std::nullopt;
    }
    auto time = Timestamp::parse_rfc3339(*time_text);
    if (!time) {
        return std::nullopt;
    }
    return RealtimeHello{.server_time = *time,
                         .heartbeat_seconds = static_cast<std::uint32_t>(*heartbeat)};
}

std::optional<RealtimeFrame> read_event(Entries& entries) {
    auto members = pick(entries, std::array<std::string_view, 3>{"id", "topic", "payload"});
    if (!members) {
        return std::nullopt;
    }
    const auto* id = (*members)[0]->as_string();
    auto topic = topic_of(*(*members)[1]);
    if (id == nullptr || !topic) {
        return std::nullopt;
    }
    // The payload may be any JSON value, null included, as long as its key is there.
    return RealtimeEventFrame{.id = *id, .topic = *topic, .payload = *(*members)[2]};
}

}  // namespace

std::optional<RealtimeFrame> decode_realtime_frame(std::string_view text) {
    JsonReader reader(text);
    auto token = reader.peek();
    if (!token || *token != JsonToken::Object || !reader.begin_object()) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> version;
    Entries entries;
    while (true) {
        auto key = reader.next_key();
        if (!key) {
            return std::nullopt;
        }
        // An empty key inside a successful result marks the end of the object, in contrast to the
        // failure handled above.
        if (!*key) {
            break;
        }
        if (**key == "v") {
            auto number = reader.read_number();
            // A second v is refused even if it repeats the first. Numbers up to 255 get past this
            // point, but the last check of the function accepts only 1.
            if (version || !number || !std::holds_alternative<std::uint64_t>(*number) ||
                std::get<std::uint64_t>(*number) > 255) {
                return std::nullopt;
            }
            version = std::get<std::uint64_t>(*number);
            continue;
        }
        Entry entry{.key = std::string(**key), .value = {}};
        auto value = reader.read_value();
        if (!value) {
            return std::nullopt;
        }
        entry.value = std::move(*value);
        entries.push_back(std::move(entry));
    }
    if (!version) {
        return std::nullopt;
    }

    std::optional<Kind> kind;
    Entries rest;
    bool seen_type = false;
    for (Entry& entry : entries) {
        // Other members are moved to rest in their old order, so entries must not be read again
        // after this loop.
        if (entry.key != "type") {
            rest.push_back(std::move(entry));
            continue;
        }
        // A repeated type is refused even when both values agree.
        if (seen_type) {
            return std::nullopt;
        }
        seen_type = true;
        kind = kind_of(entry.value);
        if (!kind) {
            return std::nullopt;
        }
    }
    if (!kind) {
        return std::nullopt;
    }

    std::optional<RealtimeFrame> frame;
    switch (*kind) {
        case Kind::Hello:
            frame = read_hello(rest);
            break;
        case Kind::Event:
            frame = read_event(rest);
            break;
        // Ping and resync carry no data and do not look at rest, so additional members do no harm
        // there.
        case Kind::Ping:
            frame = RealtimePing{};
            break;
        case Kind::Resync:
            frame = RealtimeResync{};
            break;
    }
    // The version is compared only now, so a well-formed hello with "v":2 is still refused.
    // finish() comes last, after the object has been read to its end.
    if (!frame || *version != 1 || !reader.finish()) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace qm::api
