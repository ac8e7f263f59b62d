/*
 * Turns a start-up message into one line of JSON and back, and reads such a line from a connected
 * socket. A sender builds its bytes with instance_message_line; the receiving side calls
 * read_instance_line on the connection and hands the result to parse_instance_message. Reading
 * checks size and UTF-8, while parsing checks the shape and accepts two forms, an object and a
 * two-element array. Failures come back as an empty optional without a reason.
 */
#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/platform/single_instance.hpp>

namespace qm::platform {

namespace {

// Bounds what one connection can make read_instance_line collect, the line feed included.
constexpr std::size_t max_message_bytes = 65'536;
constexpr std::size_t read_chunk_bytes = 8'192;

// Strings are appended as they are read, so a failure part way leaves the earlier ones in out. The
// callers then report failure, and parse_instance_message drops the whole message.
bool read_string_array(JsonReader& reader, std::vector<std::string>& out) {
    if (!reader.begin_array()) {
        return false;
    }
    while (true) {
        auto more = reader.next_element();
        if (!more) {
            return false;
        }
        if (!*more) {
            return true;
        }
        auto text = reader.read_string();
        if (!text) {
            return false;
        }
        out.emplace_back(*text);
    }
}

// Takes {"cmd":"focus","args":["a.txt"]} with the keys in either order. Unknown keys are skipped,
// but a repeated or absent "cmd" or "args" makes the message invalid.
bool read_object_form(JsonReader& reader, InstanceMessage& out) {
    if (!reader.begin_object()) {
        return false;
    }
    bool have_cmd = false;
    bool have_args = false;
    while (true) {
        auto key = reader.next_key();
        if (!key) {
            return false;
        }
        if (!*key) {
            return have_cmd && have_args;
        }
        if (**key == "cmd") {
            if (have_cmd) {
                return false;
            }
            auto text = reader.read_string();
            if (!text) {
                return false;
            }
            out.cmd = std::string(*text);
            have_cmd = true;
        } else if (**key == "args") {
            if (have_args || !read_string_array(reader, out.args)) {
                return false;
            }
            have_args = true;
        } else if (!reader.skip_value()) {
            return false;
        }
    }
}

// Takes the positional form ["focus",["a.txt"]]. Both elements are required, and a third one, as
// in ["focus",[],1], is refused by the last next_element check.
bool read_pair_form(JsonReader& reader, InstanceMessage& out) {
    if (!reader.begin_array()) {
        return false;
    }
    auto more = reader.next_element();
    if (!more || !*more) {
        return false;
    }
    auto text = reader.read_string();
    if (!text) {
        return false;
    }
    out.cmd = std::string(*text);
    more = reader.next_element();
    if (!more || !*more || !read_string_array(reader, out.args)) {
        return false;
    }
    more = reader.next_element();
    return more && !*more;
}

}  // namespace

std::string instance_message_line(const InstanceMessage& message) {
    JsonWriter writer;
    writer.begin_object();
    writer.key("cmd");
    writer.value(message.cmd);
    writer.key("args");
    writer.begin_array();
    for (const std::string& arg : message.args) {
        writer.value(arg);
    }
    writer.end_array();
    writer.end_object();
    std::string line = std::move(writer).take();
    // The line feed ends the message for read_instance_line, which stops at the first one.
    line += '\n';
    return line;
}

std::optional<InstanceMessage> parse_instance_message(std::string_view line) {
    // Only trailing white space goes; JSON skips its own at the front.
    const std::string_view trimmed = trim_white_space(line);
    line = line.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - line.data()));

    JsonReader reader(line);
    auto token = reader.peek();
    if (!token) {
        return std::nullopt;
    }
    InstanceMessage message;
    bool ok = false;
    if (*token == JsonToken::Object) {
        ok = read_object_form(reader, message);
    } else if (*token == JsonToken::Array) {
        ok = read_pair_form(reader, message);
    }
    if (!ok || !reader.finish()) {
        return std::nullopt;
    }
    return message;
}

// A peer that closes without a line feed still gets its text returned, possibly empty, and so does
// one that reaches the size limit first. Judging whether the text is complete is left to the
// parser.
std::optional<std::string> read_instance_line(int fd) {
    std::string line;
    char buffer[read_chunk_bytes];
    while (line.size() < max_message_bytes) {
        // Near the limit the request shrinks: with 60,000 bytes held, at most 5,536 are asked for,
        // so line never exceeds max_message_bytes.
        const std::size_t want = std::min(sizeof buffer, max_message_bytes - line.size());
        const ssize_t got = ::recv(fd, buffer, want, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        const std::size_t feed = chunk.find('\n');
        if (feed != std::string_view::npos) {
            // Whatever follows the first line is never looked at.
            line.append(chunk.substr(0, feed + 1));
            break;
        }
        line.append(chunk);
    }
    // Checked on the whole line, because a chunk border can fall inside a multi-byte character.
    if (!is_valid_utf8(line)) {
        return std::nullopt;
    }
    return line;
}

}  // namespace qm::platform
