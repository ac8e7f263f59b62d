#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/obs/obs_records.hpp>
#include <quillmarsh/obs/obs_setup_error.hpp>

// The step machine of the guided OBS set-up: from OBS's answers alone it decides which request
// comes next, so that the application's own audio ends up as a capture source in OBS's current
// program scene, then asks for the scene's microphone sources and their mute state. Pure: no
// I/O, no timer, never blocks.
//
//     ObsSetupFlow flow;
//     ObsStep step = flow.start();                       // Send GetVersion
//     while (auto* send = std::get_if<obs_step::Send>(&step)) {
//         step = flow.step(answer_to(send->request));    // ObsReply
//     }
//     // obs_step::Finished{outcome} or obs_step::Failed{error}
namespace qm::obs {

namespace obs_step {

struct Send {
    ObsRequest request{};
    friend bool operator==(const Send&, const Send&) = default;
};
struct Finished {
    ObsSetupOutcome outcome{};
    friend bool operator==(const Finished&, const Finished&) = default;
};
struct Failed {
    ObsSetupError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace obs_step

using ObsStep = std::variant<obs_step::Send, obs_step::Finished, obs_step::Failed>;

// The request whose answer the flow awaits.
enum class ObsFlowStage : std::uint8_t {
    Idle = 0,
    Version = 1,
    InputKinds = 2,
    ProgramScene = 3,
    InputList = 4,
    InputSettings = 5,
    SceneItemList = 6,
    CreateInput = 7,
    CreateSceneItem = 8,
    SpecialInputs = 9,
    InputMute = 10,
    Finished = 11,
    // The application's own input is in the scene but hidden: it is shown again.
    EnableSceneItem = 12,
};

// The fixed values of the set-up.
namespace obs_setup_values {
inline constexpr std::string_view windows_capture_kind = "wasapi_process_output_capture";
inline constexpr std::string_view macos_capture_kind = "sck_audio_capture";
inline constexpr std::uint32_t windows_minimum_major = 28;
inline constexpr std::uint32_t macos_minimum_major = 30;
inline constexpr std::string_view source_name = "QuillMarsh";
inline constexpr std::uint32_t max_create_attempts = 5;
inline constexpr std::string_view window_title = "Quill Marsh";
inline constexpr std::string_view window_class = "Window Class";
inline constexpr std::string_view executable = "quillmarsh-desktop.exe";
inline constexpr std::string_view bundle_id = "com.quillmarsh.QuillMarshApp";
// obs-websocket's status for a resource that already exists.
inline constexpr std::uint16_t resource_already_exists = 601;
}  // namespace obs_setup_values

class ObsSetupFlow {
  public:
    // Resets everything and asks for GetVersion.
    ObsStep start();
    // Takes the answer to the request returned last and says what comes next. On a flow that is
    // not running (never started or finished) every answer fails as Refused with the comment
    // "the flow is not running".
    ObsStep step(ObsReply reply);

    ObsFlowStage stage() const noexcept { return stage_; }

  private:
    ObsStep on_version(const JsonValue& data);
    ObsStep on_input_kinds(const JsonValue& data);
    ObsStep on_program_scene(const JsonValue& data);
    ObsStep on_input_list(const JsonValue& data);
    ObsStep on_input_settings(const ObsReply& reply);
    ObsStep on_scene_item_list(const JsonValue& data);
    ObsStep on_create_input(const ObsReply& reply);
    ObsStep on_special_inputs(const JsonValue& data);
    ObsStep on_input_mute(const JsonValue& data);

    ObsStep check_next_input_or_list_scene();
    ObsStep create_input_request();
    ObsStep check_next_mic_or_finish();
    ObsStep send(ObsFlowStage next, std::string_view request_type, JsonObject data = {});
    ObsStep fail(ObsSetupError error);
    std::string attempt_name() const;
    std::string_view capture_kind() const noexcept;

    std::string obs_version_{};
    std::string scene_name_{};
    std::vector<std::string> candidates_{};
    std::vector<SceneItem> scene_items_{};
    std::string source_name_{};
    std::vector<std::string> mics_to_check_{};
    std::vector<MicSource> mic_sources_{};
    std::optional<std::string> current_candidate_{};
    std::optional<std::string> own_input_{};
    std::uint32_t create_attempt_ = 0;
    std::optional<bool> macos_{};
    std::optional<SourceOutcome> source_outcome_{};
    ObsFlowStage stage_ = ObsFlowStage::Idle;
};

// The leading run of ASCII digits of the trimmed text, as an unsigned 32-bit number: "30.1.2"
// gives 30; an empty run or a number past 32 bits gives nothing.
std::optional<std::uint32_t> parse_obs_major_version(std::string_view text);

// The "inputSettings" of a new capture input: the application's window on Windows, its bundle
// on macOS.
JsonValue capture_input_settings(bool macos);

// Whether an existing capture input's settings capture this application. On Windows only the
// executable is compared, so a capture stored under another window title still counts.
bool capture_source_is_ours(bool macos, const JsonValue& settings);

}  // namespace qm::obs
