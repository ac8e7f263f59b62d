/*
 * Drives the set-up as a chain of requests, each chosen from the answer to the one before. step()
 * hands an answer to the handler of the current stage, which moves on through send(), stops
 * through fail() or finishes with the outcome. After the checks of platform, version and capture
 * kind, the flow searches the existing inputs for one that captures this application and reuses
 * it; only without one does it create a new input. Then it asks for each microphone's mute state.
 * Since stage_ alone says what an answer belongs to, every request needs exactly one answer, in
 * order.
 */
#include <algorithm>
#include <charconv>

#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/obs/obs_answer_readers.hpp>
#include <quillmarsh/obs/obs_setup_flow.hpp>

namespace qm::obs {
namespace {

namespace values = obs_setup_values;

// The Windows and the macOS kind are tested together, so the microphone search does not depend on
// macos_.
constexpr std::string_view microphone_kinds[] = {"wasapi_input_capture", "coreaudio_input_capture"};
constexpr std::string_view special_microphones[] = {"mic1", "mic2", "mic3", "mic4"};

// Names the refused request in the error that step() builds, so each text must equal the one
// passed to send() for that stage. Idle and Finished await no answer and give an empty text.
std::string_view request_type_of(ObsFlowStage stage) noexcept {
    switch (stage) {
        case ObsFlowStage::Version:
            return "GetVersion";
        case ObsFlowStage::InputKinds:
            return "GetInputKindList";
        case ObsFlowStage::ProgramScene:
            return "GetCurrentProgramScene";
        case ObsFlowStage::InputList:
            return "GetInputList";
        case ObsFlowStage::InputSettings:
            return "GetInputSettings";
        case ObsFlowStage::SceneItemList:
            return "GetSceneItemList";
        case ObsFlowStage::CreateInput:
            return "CreateInput";
        case ObsFlowStage::CreateSceneItem:
            return "CreateSceneItem";
        case ObsFlowStage::SpecialInputs:
            return "GetSpecialInputs";
        case ObsFlowStage::InputMute:
            return "GetInputMute";
        case ObsFlowStage::EnableSceneItem:
            return "SetSceneItemEnabled";
        case ObsFlowStage::Idle:
        case ObsFlowStage::Finished:
            break;
    }
    return {};
}

// A missing key and a value that is not text both give null. The pointer refers into `data`, so
// handlers copy the text before the reply goes away.
const std::string* text_member(const JsonValue& data, std::string_view key) {
    const JsonValue* value = data.find(key);
    return value == nullptr ? nullptr : value->as_string();
}

// A missing or wrongly typed list reads as an empty one: the flow then goes on as if OBS had no
// such inputs or scene items instead of failing.
std::span<const JsonValue> array_member(const JsonValue& data, std::string_view key) {
    const JsonValue* value = data.find(key);
    const JsonArray* array = value == nullptr ? nullptr : value->as_array();
    return array == nullptr ? std::span<const JsonValue>() : std::span<const JsonValue>(*array);
}

setup_error::Refused no_scene_name_error(std::string_view request_type) {
    return {.request = std::string(request_type), .comment = "no scene name", .code = 0};
}

// Window selectors separate title, class and executable with ":", so both are escaped.
std::string escape_window_part(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '#') {
            escaped += "#22";
        } else if (c == ':') {
            escaped += "#3A";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::optional<std::uint32_t> parse_obs_major_version(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    // The run ends at the first other character, so "31.0.0-rc1" gives "31", while "v31" gives an
    // empty run.
    const auto digits_end =
        std::find_if(trimmed.begin(), trimmed.end(), [](char c) { return c < '0' || c > '9'; });
    const std::string_view digits(trimmed.begin(), digits_end);
    std::uint32_t major = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
    // For "4294967296" from_chars reports an out-of-range error and leaves major at 0, so the
    // error has to be tested before the number is used.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return major;
}

JsonValue capture_input_settings(bool macos) {
    if (macos) {
        return JsonObject{{"type", 1}, {"application", std::string(values::bundle_id)}};
    }
    // Gives "Quill Marsh:Window Class:quillmarsh-desktop.exe"; capture_source_is_ours() reads the
    // last part back.
    const std::string selector = escape_window_part(values::window_title) + ":" +
                                 escape_window_part(values::window_class) + ":" +
                                 escape_window_part(values::executable);
    return JsonObject{{"window", selector}, {"priority", 2}};
}

bool capture_source_is_ours(bool macos, const JsonValue& settings) {
    if (macos) {
        const JsonValue* type = settings.find("type");
        const std::uint64_t* type_number = type == nullptr ? nullptr : type->as_unsigned();
        const std::string* application = text_member(settings, "application");
        // Both members must match: a capture that names this bundle under another type does not
        // count as ours.
        return type_number != nullptr && *type_number == 1 && application != nullptr &&
               *application == values::bundle_id;
    }
    const std::string* window = text_member(settings, "window");
    if (window == nullptr) {
        return false;
    }
    // A colon inside a part is stored as "#3A", so the last plain colon is the one before the
    // executable. A text without a colon is compared whole.
    const std::size_t colon = window->rfind(':');
    const std::string_view executable = colon == std::string::npos
                                            ? std::string_view(*window)
                                            : std::string_view(*window).substr(colon + 1);
    return executable == escape_window_part(values::executable);
}

// Allowed at any stage, also in the middle of a run: the fresh object drops candidates,
// microphones and own_input_, which would otherwise leak into the new run.
ObsStep ObsSetupFlow::start() {
    *this = ObsSetupFlow();
    return send(ObsFlowStage::Version, "GetVersion");
}

ObsStep ObsSetupFlow::step(ObsReply reply) {
    if (stage_ == ObsFlowStage::Idle || stage_ == ObsFlowStage::Finished) {
        return fail(setup_error::Refused{.comment = "the flow is not running"});
    }
    // A refused settings read passes that candidate over; a refused creation may be retried.
    if (stage_ == ObsFlowStage::InputSettings) {
        return on_input_settings(reply);
    }
    if (stage_ == ObsFlowStage::CreateInput) {
        return on_create_input(reply);
    }
    // For the remaining stages a refusal ends the flow. The test must come before the read of the
    // Ok alternative below, since std::get throws when the variant holds another one.
    if (const auto* failed = std::get_if<obs_reply::Failed>(&reply)) {
        return fail(setup_error::Refused{.request = std::string(request_type_of(stage_)),
                                         .comment = failed->comment,
                                         .code = failed->code});
    }
    const JsonValue& data = std::get<obs_reply::Ok>(reply).data;
    switch (stage_) {
        case ObsFlowStage::Version:
            return on_version(data);
        case ObsFlowStage::InputKinds:
            return on_input_kinds(data);
        case ObsFlowStage::ProgramScene:
            return on_program_scene(data);
        case ObsFlowStage::InputList:
            return on_input_list(data);
        case ObsFlowStage::SceneItemList:
            return on_scene_item_list(data);
        case ObsFlowStage::CreateSceneItem:
        case ObsFlowStage::EnableSceneItem:
            // Both stages put an existing input to use, by adding it to the scene or by showing it
            // again. The outcome is recorded only now that OBS has accepted the change; the
            // answer's data is not needed.
            source_outcome_ = SourceOutcome::AddedExisting;
            return send(ObsFlowStage::SpecialInputs, "GetSpecialInputs");
        case ObsFlowStage::SpecialInputs:
            return on_special_inputs(data);
        case ObsFlowStage::InputMute:
            return on_input_mute(data);
        case ObsFlowStage::Idle:
        case ObsFlowStage::InputSettings:
        case ObsFlowStage::CreateInput:
        case ObsFlowStage::Finished:
            break;
    }
    return fail(setup_error::Refused{.comment = "the flow is not running"});
}

ObsStep ObsSetupFlow::on_version(const JsonValue& data) {
    const std::string* platform = text_member(data, "platform");
    if (platform == nullptr) {
        return fail(setup_error::UnsupportedPlatform{});
    }
    bool macos = false;
    // Two spellings stand for macOS. Any other text except "windows", for example "linux", ends
    // the flow with that word in the error.
    if (*platform == "osx" || *platform == "macos") {
        macos = true;
    } else if (*platform != "windows") {
        return fail(setup_error::UnsupportedPlatform{.platform = *platform});
    }
    const std::string* version_text = text_member(data, "obsVersion");
    const std::string version = version_text == nullptr ? std::string() : *version_text;
    const std::uint32_t minimum =
        macos ? values::macos_minimum_major : values::windows_minimum_major;
    const std::optional<std::uint32_t> major = parse_obs_major_version(version);
    // A version without a readable number is refused like an old one. "29.1.3" passes on Windows,
    // where the minimum is 28, and fails on macOS, where it is 30.
    if (!major || *major < minimum) {
        // An empty version text is an unknown version.
        return fail(setup_error::TooOld{
            .version = version.empty() ? std::nullopt : std::optional<std::string>(version),
            .minimum = minimum});
    }
    obs_version_ = version;
    // Must be set before the next stages run: capture_kind() and the input settings depend on it,
    // and an unset value reads as Windows.
    macos_ = macos;
    // Unversioned kinds come without a version suffix, which the exact comparison in
    // on_input_kinds() relies on.
    return send(ObsFlowStage::InputKinds, "GetInputKindList", {{"unversioned", true}});
}

ObsStep ObsSetupFlow::on_input_kinds(const JsonValue& data) {
    const JsonValue* kinds = data.find("inputKinds");
    const JsonArray* list = kinds == nullptr ? nullptr : kinds->as_array();
    auto at = list == nullptr ? JsonArray::const_iterator() : list->begin();
    // The null test comes first, so the default-made iterator is never compared or read when the
    // list is missing.
    if (list == nullptr || !json_array_has_text(at, list->end(), capture_kind())) {
        return fail(setup_error::NoAppCapture{.macos = macos_.value_or(false)});
    }
    return send(ObsFlowStage::ProgramScene, "GetCurrentProgramScene");
}

ObsStep ObsSetupFlow::on_program_scene(const JsonValue& data) {
    const std::string* name = text_member(data, "currentProgramSceneName");
    // The second key is read only when the first is missing or not text.
    if (name == nullptr) {
        name = text_member(data, "sceneName");
    }
    if (name == nullptr) {
        return fail(no_scene_name_error("GetCurrentProgramScene"));
    }
    scene_name_ = *name;
    return send(ObsFlowStage::InputList, "GetInputList",
                {{"inputKind", std::string(capture_kind())}});
}

ObsStep ObsSetupFlow::on_input_list(const JsonValue& data) {
    candidates_ = input_names_of_kind(array_member(data, "inputs"), capture_kind());
    // Sorting makes the choice independent of OBS's list order: if both "QuillMarsh" and
    // "QuillMarsh 2" capture this application, "QuillMarsh" is asked first and wins.
    std::sort(candidates_.begin(), candidates_.end());
    return check_next_input_or_list_scene();
}

ObsStep ObsSetupFlow::check_next_input_or_list_scene() {
    // Each candidate leaves the list as it is asked, so the loop through on_input_settings() ends.
    // A found own input stops it early: if the second of three is ours, the third is never asked.
    if (!own_input_ && !candidates_.empty()) {
        current_candidate_ = std::move(candidates_.front());
        candidates_.erase(candidates_.begin());
        return send(ObsFlowStage::InputSettings, "GetInputSettings",
                    {{"inputName", *current_candidate_}});
    }
    return send(ObsFlowStage::SceneItemList, "GetSceneItemList", {{"sceneName", scene_name_}});
}

ObsStep ObsSetupFlow::on_input_settings(const ObsReply& reply) {
    if (const auto* ok = std::get_if<obs_reply::Ok>(&reply)) {
        const JsonValue* settings = ok->data.find("inputSettings");
        // A refusal, missing settings and settings of another application all fall through to the
        // next candidate.
        if (settings != nullptr && capture_source_is_ours(macos_.value_or(false), *settings)) {
            own_input_ = std::move(current_candidate_);
            // A moved-from optional still holds a value, so it is emptied explicitly.
            current_candidate_.reset();
        }
    }
    return check_next_input_or_list_scene();
}

ObsStep ObsSetupFlow::on_scene_item_list(const JsonValue& data) {
    // Kept in a member because on_special_inputs() later searches the same items for microphones.
    scene_items_ = scene_items(array_member(data, "sceneItems"));
    if (!own_input_) {
        create_attempt_ = 1;
        return create_input_request();
    }
    source_name_ = *own_input_;
    const auto named = [&](const SceneItem& item) { return item.name == source_name_; };
    // One source can appear in a scene several times; a single visible item is enough.
    const bool shown =
        std::any_of(scene_items_.begin(), scene_items_.end(),
                    [&](const SceneItem& item) { return named(item) && item.enabled; });
    if (shown) {
        source_outcome_ = SourceOutcome::AlreadyInScene;
        return send(ObsFlowStage::SpecialInputs, "GetSpecialInputs");
    }
    // A hidden item plays nothing: it is shown again rather than reported as in the scene.
    const auto hidden = std::find_if(scene_items_.begin(), scene_items_.end(), [&](const auto& i) {
        // SetSceneItemEnabled addresses the item by its id, so a hidden item without one cannot be
        // shown this way. If no hidden item has an id, the input is added to the scene as a
        // further item below.
        return named(i) && i.item_id.has_value();
    });
    if (hidden != scene_items_.end()) {
        return send(ObsFlowStage::EnableSceneItem, "SetSceneItemEnabled",
                    {{"sceneName", scene_name_},
                     {"sceneItemId", *hidden->item_id},
                     {"sceneItemEnabled", true}});
    }
    return send(
        ObsFlowStage::CreateSceneItem, "CreateSceneItem",
        {{"sceneName", scene_name_}, {"sourceName", source_name_}, {"sceneItemEnabled", true}});
}

std::string ObsSetupFlow::attempt_name() const {
    std::string name(values::source_name);
    // The first attempt uses the plain name; attempts 2 to 5 give "QuillMarsh 2" to "QuillMarsh
    // 5".
    if (create_attempt_ >= 2) {
        name += " " + std::to_string(create_attempt_);
    }
    return name;
}

ObsStep ObsSetupFlow::create_input_request() {
    // CreateInput also places the new input in the named scene, so no CreateSceneItem follows.
    return send(ObsFlowStage::CreateInput, "CreateInput",
                {{"sceneName", scene_name_},
                 {"inputName", attempt_name()},
                 {"inputKind", std::string(capture_kind())},
                 {"inputSettings", capture_input_settings(macos_.value_or(false))},
                 {"sceneItemEnabled", true}});
}

ObsStep ObsSetupFlow::on_create_input(const ObsReply& reply) {
    if (const auto* failed = std::get_if<obs_reply::Failed>(&reply)) {
        // Only a taken name is worth another try. Attempts 1 to 4 move on to the next name on code
        // 601; the fifth fails with that code, which bounds the retries.
        if (failed->code == values::resource_already_exists &&
            create_attempt_ < values::max_create_attempts) {
            ++create_attempt_;
            return create_input_request();
        }
        return fail(setup_error::Refused{
            .request = "CreateInput", .comment = failed->comment, .code = failed->code});
    }
    // create_attempt_ has not changed since the request was sent, so this is the name OBS
    // accepted.
    source_name_ = attempt_name();
    source_outcome_ = SourceOutcome::Created;
    return send(ObsFlowStage::SpecialInputs, "GetSpecialInputs");
}

ObsStep ObsSetupFlow::on_special_inputs(const JsonValue& data) {
    std::vector<std::string> mics;
    for (const SceneItem& item : scene_items_) {
        // Items without a kind are passed over. The global microphones come from the answer's own
        // keys below, since they need not be items of the scene.
        if (item.kind && std::find(std::begin(microphone_kinds), std::end(microphone_kinds),
                                   *item.kind) != std::end(microphone_kinds)) {
            mics.push_back(item.name);
        }
    }
    if (data.is_object()) {
        for (const std::string_view key : special_microphones) {
            if (const std::string* name = text_member(data, key);
                name != nullptr && !name->empty()) {
                mics.push_back(*name);
            }
        }
    }
    if (mics.size() >= 2) {
        // std::unique removes only neighbours, hence the sort. A microphone that is both in the
        // scene and global is thus asked and reported once.
        std::sort(mics.begin(), mics.end());
        mics.erase(std::unique(mics.begin(), mics.end()), mics.end());
    }
    mics_to_check_ = std::move(mics);
    return check_next_mic_or_finish();
}

ObsStep ObsSetupFlow::check_next_mic_or_finish() {
    if (!mics_to_check_.empty()) {
        // The name stays at the front until its answer arrives, because on_input_mute() takes it
        // from there.
        return send(ObsFlowStage::InputMute, "GetInputMute",
                    {{"inputName", mics_to_check_.front()}});
    }
    stage_ = ObsFlowStage::Finished;
    // Every path to the microphone stages has set source_name_ and source_outcome_ before, so the
    // fallback for the outcome only covers an unset optional.
    ObsSetupOutcome outcome{
        .obs_version = obs_version_,
        .scene_name = scene_name_,
        .source_name = source_name_,
        .mic_sources = std::move(mic_sources_),
        .macos = macos_.value_or(false),
        .source_outcome = source_outcome_.value_or(SourceOutcome::Created),
    };
    mic_sources_.clear();
    return obs_step::Finished{std::move(outcome)};
}

ObsStep ObsSetupFlow::on_input_mute(const JsonValue& data) {
    const JsonValue* muted = data.find("inputMuted");
    // The InputMute stage is entered only with a name in the list, so front() exists. An answer
    // without a boolean "inputMuted" counts as not muted.
    mic_sources_.push_back(MicSource{
        .name = std::move(mics_to_check_.front()),
        .muted = muted != nullptr && muted->is_bool() && *muted->as_bool(),
    });
    mics_to_check_.erase(mics_to_check_.begin());
    return check_next_mic_or_finish();
}

ObsStep ObsSetupFlow::send(ObsFlowStage next, std::string_view request_type, JsonObject data) {
    // Stage and request change together; a stage that did not fit the request would send the
    // answer to the wrong handler.
    stage_ = next;
    // Built in place: a converted temporary made g++ 12 warn of maybe-uninitialised members.
    ObsStep step(std::in_place_type<obs_step::Send>);
    ObsRequest& request = std::get<obs_step::Send>(step).request;
    request.request_type = request_type;
    request.data = std::move(data);
    return step;
}

ObsStep ObsSetupFlow::fail(ObsSetupError error) {
    // After a failure, step() answers only "the flow is not running" until start() is called
    // again.
    stage_ = ObsFlowStage::Finished;
    return ObsStep(std::in_place_type<obs_step::Failed>, std::move(error));
}

std::string_view ObsSetupFlow::capture_kind() const noexcept {
    return macos_.value_or(false) ? values::macos_capture_kind : values::windows_capture_kind;
}

}  // namespace qm::obs
