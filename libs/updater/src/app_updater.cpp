/*
 * Asks the configured endpoints for a manifest, fetches the installer it names and hands that on
 * to be saved. create() builds two HTTP clients with the same user agent and trust setting but
 * separate timeouts, and gives the download client an explicit body limit. check() yields an
 * UpdateRecord, which the caller passes to download() and then, together with the bytes download()
 * returned, to install(). The object keeps no result between these calls, so pairing a record with
 * its own bytes is up to the caller. Failures travel back as UpdaterError values whose kind names
 * the step.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include <quillmarsh/updater/app_updater.hpp>

#include "installer_stub.hpp"

namespace qm::updater {
namespace {

UpdaterError check_error(std::string detail) {
    return UpdaterError{UpdaterError::Kind::Check, std::move(detail)};
}
UpdaterError download_error(std::string detail) {
    return UpdaterError{UpdaterError::Kind::Download, std::move(detail)};
}

// The download service names architectures x86, x86_64, arm and aarch64.
std::string_view manifest_arch_word() {
    // This word only fills the "{{arch}}" placeholder of the URL; the entry inside the manifest is
    // looked up with update_target_key(). Words without a mapping, such as "x86_64", pass through
    // unchanged.
    const std::string_view arch = updater_arch_word();
    if (arch == "i686") {
        return "x86";
    }
    if (arch == "armv7") {
        return "arm";
    }
    return arch;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values, and plain char may be signed, so both
        // sides go through unsigned char first.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Replaces "{{name}}" and its percent-encoded form "%7B%7Bname%7D%7D" (hex digits in either
// case) with `value`.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value) {
    // For the name "arch" the plain form is 8 characters long and the encoded one 16. The scan
    // copies one character at a time until either form starts at `at`, then skips the whole
    // placeholder. The inserted value is not scanned again in this pass.
    const std::string plain = "{{" + std::string(name) + "}}";
    const std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(plain)) {
            out += value;
            at += plain.size();
        } else if (rest.size() >= encoded.size() &&
                   equal_ignoring_case(rest.substr(0, encoded.size()), encoded)) {
            out += value;
            at += encoded.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

// Accepts a header only if it is decimal digits from end to end: "1024" gives 1024, while "12a",
// "-1", an empty value or a number above 64 bits gives nullopt. The length is then reported as
// unknown and the download itself goes on.
std::optional<std::uint64_t> decimal_length(std::optional<std::string_view> header) {
    if (!header || header->empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end pointer has to be
    // compared as well to refuse trailing text.
    if (ec != std::errc{} || end != header->data() + header->size()) {
        return std::nullopt;
    }
    return value;
}

std::string user_agent_of(const UpdaterConfig& config) {
    for (const auto& [name, value] : config.headers) {
        if (equal_ignoring_case(name, "user-agent")) {
            return value;
        }
    }
    return {};
}

}  // namespace

AppUpdater::AppUpdater(net::Runtime& runtime, UpdaterConfig config, UpdaterOptions options,
                       std::shared_ptr<net::HttpClient> check_client,
                       std::shared_ptr<net::HttpClient> download_client)
    : runtime_(runtime),
      config_(std::move(config)),
      options_(std::move(options)),
      check_client_(std::move(check_client)),
      download_client_(std::move(download_client)) {}

std::expected<std::shared_ptr<AppUpdater>, UpdaterError> AppUpdater::create(
    net::Runtime& runtime, UpdaterConfig config, UpdaterOptions options) {
    // The agent, the timeouts and the size limit must be read before `config` and `options` are
    // moved into the new object below.
    const std::string agent = user_agent_of(config);
    auto check_client = net::HttpClient::create({.user_agent = agent,
                                                 .total_timeout = options.check_timeout,
                                                 .keep_alive = false,
                                                 .trust = options.trust});
    auto download_client = net::HttpClient::create({.user_agent = agent,
                                                    .total_timeout = options.download_timeout,
                                                    .max_body_bytes = options.max_installer_bytes,
                                                    .keep_alive = false,
                                                    .trust = options.trust});
    if (!check_client || !download_client) {
        return std::unexpected(
            UpdaterError{UpdaterError::Kind::Config, "user agent: failed to parse header value"});
    }
    return std::make_shared<AppUpdater>(runtime, std::move(config), std::move(options),
                                        std::move(*check_client), std::move(*download_client));
}

// Fills one endpoint template and parses the result. With version 3.0.1 on 64-bit Windows,
// "/{{target}}/{{arch}}/{{current_version}}" becomes "/windows/x86_64/3.0.1". Parsing comes last,
// so the complete address is what gets validated; an index past the list is reported as a missing
// endpoint.
std::expected<net::Url, UpdaterError> AppUpdater::manifest_url(std::size_t endpoint) const {
    if (endpoint >= config_.endpoints.size()) {
        return std::unexpected(check_error("no update endpoint is configured"));
    }
    std::string text = config_.endpoints[endpoint];
    text = fill_placeholder(text, "current_version", config_.current_version.to_string());
    text = fill_placeholder(text, "target", updater_os_word());
    text = fill_placeholder(text, "arch", manifest_arch_word());
    auto url = net::Url::parse(text);
    if (!url) {
        return std::unexpected(
            check_error("the update URL is not valid: " + url.error().message()));
    }
    return std::move(*url);
}

net::Awaitable<std::expected<std::optional<UpdateRecord>, UpdaterError>> AppUpdater::check() {
    // The coroutine holds its own reference, so config_ and the clients outlive every suspension
    // even if the caller drops the updater meanwhile.
    auto self = shared_from_this();
    // Each endpoint in turn; the first that answers decides, else the last failure stands.
    std::expected<std::optional<UpdateRecord>, UpdaterError> outcome =
        std::unexpected(check_error("no update endpoint is configured"));
    for (std::size_t i = 0; i < config_.endpoints.size(); ++i) {
        auto url = manifest_url(i);
        if (!url) {
            outcome = std::unexpected(std::move(url.error()));
            continue;
        }
        net::HttpRequest request{.url = std::move(*url),
                                 .headers = {{"accept", "application/json"}}};
        auto answer = co_await check_client_->send(std::move(request));
        if (!answer) {
            outcome = std::unexpected(check_error(answer.error().message()));
            continue;
        }
        // 204 means the server has no update to offer. It has to be tested before the 2xx range
        // check, which would let it through to the manifest reader with no body to parse.
        if (answer->status == 204) {
            co_return std::nullopt;
        }
        if (answer->status < 200 || answer->status > 299) {
            outcome = std::unexpected(check_error("the update server answered with status " +
                                                  std::to_string(answer->status)));
            continue;
        }
        auto found =
            read_update_manifest(answer->body, config_.current_version, update_target_key());
        // A 2xx answer ends the search even when its manifest is unusable; later endpoints are
        // tried only after a bad URL, a transport failure or a status outside 2xx.
        if (!found) {
            co_return std::unexpected(check_error(std::move(found.error())));
        }
        co_return std::move(*found);
    }
    co_return outcome;
}

// Takes the record by value because the coroutine may outlive the caller's copy. The bytes come
// back only after their signature has been verified; on any failure they are dropped.
net::Awaitable<std::expected<std::string, UpdaterError>> AppUpdater::download(UpdateRecord record,
                                                                              DownloadHook hook) {
    auto self = shared_from_this();
    net::HttpRequest request{.url = record.url,
                             .headers = {{"accept", "application/octet-stream"}},
                             .on_body_read = hook};
    auto answer = co_await download_client_->send(std::move(request));
    if (!answer) {
        co_return std::unexpected(download_error(answer.error().message()));
    }
    if (answer->status < 200 || answer->status > 299) {
        co_return std::unexpected(
            download_error("the server answered with status " + std::to_string(answer->status)));
    }
    // One more call once the whole body has arrived, with 0 as its first argument and the
    // announced length as its second. It runs before verification, so it does not mean that the
    // download was accepted.
    if (hook) {
        hook(0, decimal_length(answer->header("content-length")));
    }
    // A large installer takes a while to hash: off the network workers.
    auto verify = [bytes = std::move(answer->body), signature = std::move(record.signature),
                   key = config_.key]() mutable -> std::expected<std::string, UpdaterError> {
        auto verified = verify_update_signature(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
            signature, key);
        if (!verified) {
            return std::unexpected(std::move(verified.error()));
        }
        return std::move(bytes);
    };
    auto verified = co_await runtime_.run_blocking(std::move(verify));
    co_return verified;
}

std::expected<void, UpdaterError> AppUpdater::install(const UpdateRecord& record,
                                                      std::string_view installer) const {
    return save_installer_for_hand_install(record, installer, options_.install_folder);
}

}  // namespace qm::updater
