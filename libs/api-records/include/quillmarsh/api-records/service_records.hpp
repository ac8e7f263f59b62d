#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/base/secret_string.hpp>

// The small records of the sign-in, app configuration, service and delete answers. All of them
// but DeleteSuccess come wrapped in the answer envelope (decode_enveloped).
namespace qm::api {

// The tokens of the sign-in code exchange and of the token refresh. The three tokens are read
// straight into secrets; the record is never written.
struct CreateTokenResponseData {
    SecretString access_token;
    SecretString refresh_token;
    std::int64_t expires_in = 0;
    SecretString id_token;
    std::vector<std::string> scope;
    std::int64_t obtainment_timestamp = 0;
};

// The web API's app configuration; also the data of the app-config cache file. Any text is
// accepted as the id: whether it is usable is the caller's decision.
struct AppConfig {
    std::string twitch_client_id;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The id and current version of the product's Twitch extension.
struct ExtensionInfo {
    std::string id;
    std::string version;

    friend bool operator==(const ExtensionInfo&, const ExtensionInfo&) = default;
};

struct ServiceInformation {
    ExtensionInfo extension;

    friend bool operator==(const ServiceInformation&, const ServiceInformation&) = default;
};

struct SuccessData {
    bool success = false;

    friend bool operator==(const SuccessData&, const SuccessData&) = default;
};

// The answer to deleting a voice effect: the one answer that is not enveloped.
struct DeleteSuccess {
    SuccessData data;
    bool success = false;

    friend bool operator==(const DeleteSuccess&, const DeleteSuccess&) = default;
};

}  // namespace qm::api
