/*
 * Appends one JSON line to the log file for each request it is given, stamped with the time of
 * writing. The object owns the open file from open until its destructor.
 */
#include "request_log.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::stand_ins {

std::expected<std::shared_ptr<RequestLog>, std::string> RequestLog::open(
    const std::filesystem::path& path) {
    // Mode "a" keeps the lines of earlier runs, and "e" closes the file in any program this
    // process executes.
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<RequestLog>(new RequestLog(file));
}

RequestLog::~RequestLog() {
    std::fclose(file_);
}

void RequestLog::write(const LoggedRequest& request) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    // Only the part below a whole second is left here: 1.5 s since the epoch gives 1 second and
    // 500000000 nanoseconds.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    const Timestamp now(seconds.count(), static_cast<std::uint32_t>(nanos.count()));

    JsonWriter line;
    line.begin_object();
    line.key("time");
    line.value(now.to_rfc3339_millis().value_or(""));
    line.key("server");
    line.value(request.server);
    line.key("method");
    line.value(request.method);
    line.key("target");
    line.value(request.target);
    line.key("authorization");
    line.value(request.authorization);
    line.key("clientId");
    line.value(request.client_id);
    line.key("userAgent");
    line.value(request.user_agent);
    line.key("bodyBytes");
    line.value(request.body_bytes);
    line.key("status");
    line.value(request.status);
    line.end_object();
    std::string text = std::move(line).take();
    text += '\n';

    // The line is built before the lock is taken, which keeps the lock short. Write and flush stay
    // together under it, so lines of two threads never mix, though their times may be slightly out
    // of order.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

}  // namespace qm::stand_ins
