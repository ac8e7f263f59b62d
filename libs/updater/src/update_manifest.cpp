/*
 * Turns the text of an update manifest into an UpdateRecord, into an empty answer when nothing
 * newer is offered, or into an error sentence. The version is compared first, and the other
 * members are read only for a newer one. The installer is then described either by the entry for
 * the target key under "platforms" or by the document itself. Checks run in a fixed order and the
 * first failure supplies the message. No state is kept between calls, and a record is returned
 * only once version, url, signature and format have all passed.
 */
#include <array>
#include <utility>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/updater/update_manifest.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {
namespace {

// Words are compared exactly, so "NSIS" would not match. The error text at the end of
// read_update_manifest repeats these four words and has to change together with the table.
constexpr std::array<std::pair<std::string_view, InstallerFormat>, 4> format_words = {{
    {"nsis", InstallerFormat::Nsis},
    {"wix", InstallerFormat::Wix},
    {"app", InstallerFormat::App},
    {"appimage", InstallerFormat::AppImage},
}};

// A member that may be absent or null; present, it must be text.
std::expected<std::optional<std::string>, std::string> optional_text(const JsonValue& object,
                                                                     std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (const std::string* text = value->as_string()) {
        return *text;
    }
    return std::unexpected("the manifest's \"" + std::string(key) + "\" is not text");
}

// Turns the empty answer of optional_text into an error, so absent and null are refused alike. An
// empty string still counts as present and passes.
std::expected<std::string, std::string> required_text(const JsonValue& object,
                                                      std::string_view key) {
    auto text = optional_text(object, key);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return std::unexpected("the manifest has no \"" + std::string(key) + "\"");
    }
    return std::move(**text);
}

}  // namespace

// Gives the key looked up under "platforms", for example "linux-x86_64".
std::string update_target_key() {
    return std::string(updater_os_word()) + "-" + std::string(updater_arch_word());
}

std::expected<std::optional<UpdateRecord>, std::string> read_update_manifest(
    std::string_view text, const SemVer& current, std::string_view target_key) {
    auto document = read_json(text);
    if (!document) {
        return std::unexpected("the manifest is not valid JSON: " + document.error().message());
    }
    if (!document->is_object()) {
        return std::unexpected("the manifest is not a JSON object");
    }
    auto version_text = required_text(*document, "version");
    if (!version_text) {
        return std::unexpected(version_text.error());
    }
    auto version = SemVer::parse(*version_text);
    if (!version) {
        return std::unexpected("the manifest's version is not a semantic version: " +
                               version.error());
    }
    // Equal precedence also counts as nothing new: 3.0.1 offered to 3.0.1 ends here. As this comes
    // before the remaining members are read, an old manifest without a url or signature is no
    // error.
    if (precedence(*version, current) <= 0) {
        return std::nullopt;
    }
    auto notes = optional_text(*document, "notes");
    if (!notes) {
        return std::unexpected(notes.error());
    }
    auto pub_date = optional_text(*document, "pub_date");
    if (!pub_date) {
        return std::unexpected(pub_date.error());
    }

    // Points into document, which must stay alive and unchanged until required_text has copied the
    // fields out.
    const JsonValue* installer = &*document;
    if (const JsonValue* platforms = document->find("platforms")) {
        if (!platforms->is_object()) {
            return std::unexpected("the manifest's \"platforms\" is not an object");
        }
        installer = platforms->find(target_key);
        if (installer == nullptr) {
            return std::unexpected("the manifest has no installer for " + std::string(target_key));
        }
        if (!installer->is_object()) {
            return std::unexpected("the manifest's installer for " + std::string(target_key) +
                                   " is not an object");
        }
    }
    auto url_text = required_text(*installer, "url");
    auto signature = required_text(*installer, "signature");
    auto format_word = required_text(*installer, "format");
    // All three fields have been read by now; the order of this list decides which failure is
    // reported when several are missing.
    for (const auto* field : {&url_text, &signature, &format_word}) {
        if (!*field) {
            return std::unexpected(field->error());
        }
    }
    // Text that does not parse and a URL with another scheme, such as file, share one message.
    auto url = net::Url::parse(*url_text);
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) {
        return std::unexpected("the manifest's installer url is not an http or https URL");
    }
    std::optional<InstallerFormat> format;
    for (const auto& [word, value] : format_words) {
        if (*format_word == word) {
            format = value;
        }
    }
    if (!format) {
        return std::unexpected(
            "the manifest's installer format is not one of nsis, wix, app "
            "and appimage");
    }
    return UpdateRecord{.version = std::move(*version),
                        .notes = std::move(*notes),
                        .pub_date = std::move(*pub_date),
                        .url = std::move(*url),
                        .signature = std::move(*signature),
                        .format = *format};
}

}  // namespace qm::updater
