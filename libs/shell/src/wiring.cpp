/*
 * Assembles the production services into one Ports value, in dependency order: addresses first,
 * then the network runtime, then whatever needs either. Configuration comes from the environment
 * lookup and WireOptions. Failures fall into two kinds: a bad API address, runtime, API client,
 * picture loader or Twitch service ends the start with a StartupError, while a missing audio
 * engine or updater is logged and the program runs without it. The small helpers above wire settle
 * the addresses and start the engine.
 */
#include <utility>

#include <quillmarsh/api-client/api_base_url.hpp>
#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/secret_service_store.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/updater/app_updater.hpp>

#include "production_services.hpp"

namespace qm::shell {
namespace {

using platform::LogLevel;

// The download service's feed; the updater fills in the three placeholders at each check.
constexpr std::string_view update_endpoint_template =
    "https://downloads.quillmarsh.com/desktop/{{target}}-{{arch}}/{{current_version}}";
// No signing key is issued for this build yet, so the updater is not configured and every update
// check fails: nothing unsigned can ever be installed.
constexpr std::string_view update_public_key = "";

// Translates the network library's URL into the platform layer's link type. The port is filled in
// even when the URL omits it, so an https address without one carries 443.
platform::Link link_of(const net::Url& url) {
    return platform::Link{.href = url.href(),
                          .scheme = url.scheme(),
                          .host = url.host(),
                          .host_is_ip_address = url.host_is_ip_address(),
                          .port = url.port_or_default()};
}

// https anywhere; plain http only to this machine.
bool transport_allowed(const net::Url& url) {
    // The loopback test runs only for http; any other scheme is refused outright.
    return url.scheme() == "https" ||
           (url.scheme() == "http" && platform::loopback_http_origin(link_of(url)).has_value());
}

// Passed both to the audio host and to the engine port, so their lines reach the program's log
// under one target. Any level other than Error or Warn is logged as Info.
void log_audio_line(const audio::HostLogLine& line) {
    const LogLevel level = line.level == audio::HostLogLine::Level::Error  ? LogLevel::Error
                           : line.level == audio::HostLogLine::Level::Warn ? LogLevel::Warn
                                                                           : LogLevel::Info;
    std::vector<platform::LogField> fields;
    fields.reserve(line.fields.size());
    for (const auto& [name, value] : line.fields) {
        fields.push_back(platform::LogField{.name = name, .value = value});
    }
    platform::log_event(level, "quillmarsh_desktop::engine", line.message, fields);
}

// Never returns null: if the host cannot start, callers get an inert engine behind the same
// interface and need no special case.
std::shared_ptr<audio::EnginePort> start_engine(const WireOptions& options) {
    auto registry = std::make_shared<const effects::EffectRegistry>(
        effects::EffectRegistry::with_builtin_effects());
    auto host = audio::spawn_audio_host({.backend_factory = options.audio_backend,
                                         .registry = std::move(registry),
                                         .log = log_audio_line});
    if (!host) {
        QM_LOG(LogLevel::Error, production_log_target, "the audio engine could not start",
               {"error", host.error().message()});
        return std::make_shared<audio::InertEngine>();
    }
    return audio::make_engine_port(std::move(*host), log_audio_line);
}

}  // namespace

std::string program_user_agent() {
    return api::api_user_agent(program_version);
}

// Strict, unlike the web address below: an unusable value is reported to the user instead of being
// replaced, so the program does not quietly talk to another server than the one asked for.
std::expected<net::Url, StartupError> resolve_api_base_url(std::optional<std::string_view> value) {
    auto url = api::api_base_url_from(value);
    if (!url) {
        return std::unexpected(StartupError{.text = url.error().message()});
    }
    if (!transport_allowed(*url)) {
        return std::unexpected(
            StartupError{.text = std::string(api::api_url_variable) +
                                 " may use plain http only for a loopback host: " +
                                 std::string(value.value_or(""))});
    }
    return std::move(*url);
}

// The web address is optional, so a value that is absent, not UTF-8, unparsable, without a host or
// plain http to another machine is skipped without an error, and the API's address stands in.
net::Url resolve_web_base_url(std::optional<std::string_view> value, const net::Url& api_base) {
    if (value && is_valid_utf8(*value)) {
        const std::string_view text = trim_white_space(*value);
        // The parse result is tested first, because the conditions after it dereference url.
        if (auto url = net::Url::parse(text);
            url && (url->scheme() == "https" || url->scheme() == "http") && !url->host().empty() &&
            transport_allowed(*url)) {
            return std::move(*url);
        }
    }
    // The fallback keeps scheme, host and path but drops query and fragment: a path of
    // "/api/?x=1#top" becomes "/api/". Without a "#", find yields npos and substr keeps the whole
    // text.
    std::string href = api_base.with_query(std::nullopt).href();
    href = href.substr(0, href.find('#'));
    auto stripped = net::Url::parse(href);
    // Should the shortened text fail to parse, the API address is used unchanged, so this function
    // always has a URL to return.
    return stripped ? std::move(*stripped) : api_base;
}

std::expected<Ports, StartupError> wire(const platform::AppPaths& paths,
                                        std::unique_ptr<platform::SingleInstanceLock> lock,
                                        WireOptions options) {
    // A lookup given in the options replaces the process environment for both address variables
    // read below.
    auto env =
        options.env ? options.env : platform::EnvironmentLookup(platform::process_environment);
    // Everything built below lives in `ports`; returning early releases it in reverse order of
    // the fields, which joins the audio host and the instance listener.
    Ports ports;
    // A caller may pass no lock, as the test helper's example does; the inert signals then fill
    // the field, so it is set either way.
    ports.instance = lock ? platform::make_instance_signals(std::move(lock))
                          : platform::make_inert_instance_signals();

    const auto api_value = env(api::api_url_variable);
    auto api_base = resolve_api_base_url(api_value);
    if (!api_base) {
        return std::unexpected(std::move(api_base.error()));
    }
    const auto web_value = env(web_url_variable);
    const net::Url web_base = resolve_web_base_url(web_value, *api_base);
    const std::string user_agent = program_user_agent();

    auto runtime = net::Runtime::create({.worker_threads = 2, .blocking_threads = 2});
    if (!runtime) {
        return std::unexpected(StartupError{.text = runtime.error()});
    }
    ports.runtime = std::shared_ptr<net::Runtime>(std::move(*runtime));

    // Created before the client because both sides share it: the client's token source reads the
    // holder that startup later fills with the restored ID token. Replacing the pointer in ports
    // afterwards would cut that connection; change the token through set instead.
    ports.id_token = std::make_shared<api::SessionToken>();
    auto api = api::HttpApiClient::create(
        *api_base, std::make_shared<api::SessionTokenSource>(ports.id_token), user_agent);
    if (!api) {
        return std::unexpected(StartupError{.text = api.error().message()});
    }
    ports.api = std::move(*api);

    platform::LinkPolicy policy;
    // The configured API address is added to the link policy before the opener is made from it.
    // The opener in turn must exist before make_browser_sign_in below, which receives it.
    policy.allow_dev_origin(link_of(*api_base));
    ports.links = platform::make_link_opener(policy, platform::make_xdg_open_launcher());

    ports.engine = start_engine(options);
    // The keychain has to come before the OBS service, which is handed the same store.
    ports.keychain = std::make_shared<platform::SecretServiceStore>();
    ports.obs = make_obs_service(*ports.runtime, ports.keychain, platform::log_warning_sink());

    const platform::WarningSink warn = platform::log_warning_sink();
    ports.settings = std::make_shared<platform::FileSettingsStore>(
        paths.settings_file(), platform::SettingsStoreOptions{.warn = warn});
    const platform::CacheLog cache_log{.warn = warn, .info = warn};
    ports.query_cache =
        std::make_shared<platform::QueryCacheFile>(paths.query_cache_file(), cache_log);
    ports.app_config_cache =
        std::make_shared<platform::AppConfigCacheFile>(paths.app_config_file(), cache_log);
    ports.profile_cache =
        std::make_shared<platform::ProfileCacheFile>(paths.profile_file(), cache_log);
    auto pictures =
        std::make_shared<platform::FilePictureCache>(paths.profile_picture_file(), warn);
    // The loader takes over the picture cache, which is why the cache has no field of its own in
    // ports.
    auto loader = twitch::HttpPictureLoader::create(*ports.runtime, std::move(pictures),
                                                    {.user_agent = user_agent}, warn);
    if (!loader) {
        return std::unexpected(StartupError{.text = loader.error().message()});
    }
    ports.picture_loader = std::move(*loader);

    ports.clock = std::make_shared<SystemClock>();
    ports.sign_in = make_browser_sign_in(ports.runtime->executor(), web_base, ports.links);
    ports.realtime = make_realtime_connector(
        api::RealtimeConfig{.base_url = *api_base, .user_agent = user_agent});
    auto twitch = make_twitch_service(options.twitch_identity_url, options.twitch_helix_url,
                                      user_agent, warn);
    if (!twitch) {
        return std::unexpected(StartupError{.text = std::move(twitch.error())});
    }
    ports.twitch = std::move(*twitch);

    // Stays null when either the configuration or the updater itself fails. The service below is
    // built in both cases, so ports.updater is filled even when updates are disabled.
    std::shared_ptr<updater::AppUpdater> app_updater;
    auto updater_config = updater::build_updater(program_version, update_endpoint_template,
                                                 update_public_key, user_agent);
    if (updater_config) {
        auto made = updater::AppUpdater::create(*ports.runtime, std::move(*updater_config));
        if (made) {
            app_updater = std::move(*made);
        } else {
            // Moving the creation error into updater_config lets the single check below log both
            // kinds of failure.
            updater_config = std::unexpected(std::move(made.error()));
        }
    }
    if (!updater_config) {
        QM_LOG(LogLevel::Warn, production_log_target, "updater disabled",
               {"error", updater_config.error().message()});
    }
    ports.updater = make_updater_service(*ports.runtime, std::move(app_updater));

    // The writers report failures through this callback, which logs them as errors with the target
    // and fields they came with.
    ports.writers = std::make_shared<platform::StoreWriters>(
        platform::StoreWriterOptions{.error = [](const platform::Warning& w) {
            platform::log_event(LogLevel::Error, w.target, w.message, w.fields);
        }});
    ports.system_dark = false;
    return ports;
}

}  // namespace qm::shell
