#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/json/json_value.hpp>

// The plain records the OBS set-up passes around: the requests the flows build, the answers they
// read, what a finished set-up reports and the job the application core asks for.
namespace qm::obs {

// One obs-websocket request: its requestType and requestData (an object; empty when the request
// has no data).
struct ObsRequest {
    std::string request_type{};
    JsonValue data = JsonObject{};
    friend bool operator==(const ObsRequest&, const ObsRequest&) = default;
};

namespace obs_reply {

// requestStatus.result was true; the response data (an empty object when OBS sent none).
struct Ok {
    JsonValue data = JsonObject{};
    friend bool operator==(const Ok&, const Ok&) = default;
};
// OBS refused the request: its status code (0 when unreadable) and comment.
struct Failed {
    std::uint16_t code = 0;
    std::optional<std::string> comment{};
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace obs_reply

// The answer to one request as the flows receive it.
using ObsReply = std::variant<obs_reply::Ok, obs_reply::Failed>;

struct MicSource {
    std::string name{};
    bool muted = false;
    friend bool operator==(const MicSource&, const MicSource&) = default;
};

// How the capture source was placed: a new input created in the scene, the application's
// existing input added to (or shown again in) the scene, or nothing changed.
enum class SourceOutcome : std::uint8_t { Created = 0, AddedExisting = 1, AlreadyInScene = 2 };

// What a finished set-up reports; microphone sources in asking order (ascending byte order).
struct ObsSetupOutcome {
    std::string obs_version{};
    std::string scene_name{};
    std::string source_name{};
    std::vector<MicSource> mic_sources{};
    bool macos = false;
    SourceOutcome source_outcome = SourceOutcome::Created;
    friend bool operator==(const ObsSetupOutcome&, const ObsSetupOutcome&) = default;
};

// One item of a scene as GetSceneItemList lists it. `enabled` is false only when OBS says the
// item is hidden; `item_id` is OBS's sceneItemId when readable.
struct SceneItem {
    std::string name{};
    std::optional<std::string> kind{};
    bool enabled = true;
    std::optional<std::int64_t> item_id{};
    friend bool operator==(const SceneItem&, const SceneItem&) = default;
};

namespace obs_job {

// Without a password the OBS service uses the stored one.
struct SetUp {
    std::string host{};
    std::uint16_t port = 0;
    std::optional<SecretString> password{};
    friend bool operator==(const SetUp&, const SetUp&) = default;
};

// The microphone sources to mute, in order.
struct MuteSources {
    std::string host{};
    std::uint16_t port = 0;
    std::vector<std::string> sources{};
    std::optional<SecretString> password{};
    friend bool operator==(const MuteSources&, const MuteSources&) = default;
};

}  // namespace obs_job

// One OBS job: a set-up, or the muting of named microphone sources.
using ObsJob = std::variant<obs_job::SetUp, obs_job::MuteSources>;

}  // namespace qm::obs
