#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

// Every request the stand-ins answer, one JSON object per line, for tests and curious developers.
// Tokens, codes and request bodies are never written: only whether credentials came and their
// scheme.
//
//     auto log = RequestLog::open(folder / "requests.jsonl").value();
//     log->write({.server = "api", .method = "GET", .target = "/app/config", .status = 200});
namespace qm::stand_ins {

struct LoggedRequest {
    std::string server;  // "api" (web API, realtime, sign-in page, Twitch) or "control"
    std::string method;
    std::string target;
    // "Bearer", "OAuth" or empty: the scheme of the Authorization header only.
    std::string authorization{};
    std::string client_id{};  // X-Client-ID of the web API, Client-Id of Helix
    std::string user_agent{};
    std::uint64_t body_bytes = 0;
    std::uint16_t status = 0;  // 101 for an accepted WebSocket upgrade
};

class RequestLog {
  public:
    static std::expected<std::shared_ptr<RequestLog>, std::string> open(
        const std::filesystem::path& path);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends and flushes one line. [any thread]
    void write(const LoggedRequest& request);

  private:
    explicit RequestLog(std::FILE* file) : file_(file) {}

    std::mutex mutex_;
    std::FILE* file_;
};

}  // namespace qm::stand_ins
