/*
 * Builds the state the program starts with from what earlier runs left on disk and in the
 * keychain. It begins with plain defaults and lays settings, caches and the stored login over
 * them, so a failed settings or login read costs only that part and never stops the start. Ports
 * must already be wired, since each source is reached through it.
 */
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/stored_login.hpp>
#include <quillmarsh/shell/startup_load.hpp>

namespace qm::shell {
namespace {

constexpr std::string_view startup_log_target = "quillmarsh_desktop::startup";

std::optional<core::SignedInSession> stored_session(const Ports& ports) {
    auto stored = platform::load_session(*ports.keychain);
    if (!stored) {
        QM_LOG(platform::LogLevel::Warn, startup_log_target, "could not read the stored login",
               {"error", stored.error().message()});
        return std::nullopt;
    }
    // The outer result says whether the keychain could be read, the inner one whether it held a
    // login. Nobody having signed in is normal, so nothing is logged.
    if (!*stored) {
        return std::nullopt;
    }
    const platform::StoredSession& login = **stored;
    auto session = core::SignedInSession::from_stored(login.access_token, login.refresh_token,
                                                      login.id_token, login.expires_at);
    if (!session) {
        QM_LOG(platform::LogLevel::Warn, startup_log_target,
               "the stored ID token is unreadable; signed out");
        return std::nullopt;
    }
    // The API client's token source shares this holder, so requests made after this point can
    // carry the restored login.
    ports.id_token->set(SecretString(session->id_token.expose()));
    return session;
}

}  // namespace

core::StartupData default_startup_data(const Ports& ports) {
    core::StartupData data;
    data.system_dark = ports.system_dark;
    return data;
}

StartupLoad load_startup_state(const Ports& ports) {
    StartupLoad load{.data = default_startup_data(ports)};
    // An alias into the returned value: writes through data land in load.
    core::StartupData& data = load.data;
    if (auto settings = ports.settings->load()) {
        data.settings = std::move(*settings);
    } else {
        // The store has said why; the defaults run, and saves stay off.
        load.settings_read = false;
        QM_LOG(platform::LogLevel::Error, startup_log_target,
               "the settings could not be read; changes are not saved until a restart",
               {"error", settings.error().message()});
    }
    data.query_cache = ports.query_cache->load();
    data.app_config = ports.app_config_cache->load();
    data.profile = ports.profile_cache->load();
    data.session = stored_session(ports);
    return load;
}

}  // namespace qm::shell
