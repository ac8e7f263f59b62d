/*
 * Drives ObsSetupFlow without a network. The flow hands out a request as a Send step, the test
 * passes a prepared reply to step(), and this goes on until the flow yields Finished or Failed.
 * Most of the behaviour sits in one table of scripts, whose requests are compared as text with
 * what the flow really sent. Smaller tests cover starting and restarting, the macOS settings,
 * version parsing and the recognition of our own capture input. start() has to come before step(),
 * because a flow that is not running answers with a failure.
 */
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/obs/obs_setup_flow.hpp>

namespace qm::obs {
namespace {

// Text that does not parse is reported as a failure, yet a default value is returned so the caller
// can go on. ASSERT_TRUE is no choice here, as it can only be used in functions returning void.
JsonValue json(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue();
}

// Requests are compared in this form, so key order and spacing count. The literals in this file
// therefore list their keys alphabetically and without blanks.
std::string text_of(const JsonValue& value) {
    JsonWriter writer;
    writer.value(value);
    return std::move(writer).take();
}

// The default is a successful reply with an empty object, which is not the same as ok("null"),
// where the data is no object at all.
ObsReply ok(std::string_view data = "{}") {
    return obs_reply::Ok{json(data)};
}
// Leaving out the comment gives a refusal that carries only its code, as in the creation failure
// with code 600.
ObsReply refused(std::uint16_t code, std::optional<std::string> comment = std::nullopt) {
    return obs_reply::Failed{.code = code, .comment = std::move(comment)};
}

// One request the flow is expected to send ("GetVersion {}") and the answer it then gets.
struct Exchange {
    // Not looked at while the script runs: replies are fed by position, and the comparison with
    // the requests sent comes afterwards.
    std::string request;
    ObsReply reply;
};

struct FlowRun {
    std::vector<std::string> sent;  // each "Type data", data as compact JSON
    // The step that followed the last reply used. It is still a Send if the script ran out before
    // the flow ended.
    ObsStep last;
};

// Feeds the answers in order while the flow keeps sending.
FlowRun run_flow(const std::vector<Exchange>& script) {
    ObsSetupFlow flow;
    FlowRun run{.sent = {}, .last = flow.start()};
    for (const Exchange& exchange : script) {
        const auto* send = std::get_if<obs_step::Send>(&run.last);
        // The flow has ended early. The remaining exchanges stay unused, so `sent` comes out
        // shorter than the script and the comparison of requests fails.
        if (send == nullptr) {
            break;
        }
        // Has to happen before the next step: `send` points into run.last, which the assignment
        // below overwrites.
        run.sent.push_back(send->request.request_type + " " + text_of(send->request.data));
        run.last = flow.step(exchange.reply);
    }
    return run;
}

// The expected side of the comparison with FlowRun::sent, in script order.
std::vector<std::string> requests_of(const std::vector<Exchange>& script) {
    std::vector<std::string> requests;
    for (const Exchange& exchange : script) {
        requests.push_back(exchange.request);
    }
    return requests;
}

// The version must agree with the one in windows_outcome, since the flow passes it through to its
// result.
const std::string windows_version = R"({"platform":"windows","obsVersion":"30.1.2"})";
// Offers the process capture that Windows needs. The kind is tied to the platform: a macOS OBS
// offering wasapi_process_output_capture still ends in NoAppCapture.
const std::string capture_kinds = R"({"inputKinds":["wasapi_input_capture",)"
                                  R"("wasapi_process_output_capture"]})";
// Serves both as the expected first creation and as the template for the numbered names, so
// "QuillMarsh" in quotes must first occur as the input name.
const std::string create_windows_input =
    R"(CreateInput {"inputKind":"wasapi_process_output_capture","inputName":"QuillMarsh",)"
    R"("inputSettings":{"priority":2,"window":"Quill Marsh:Window Class:quillmarsh-desktop.exe"},)"
    R"("sceneItemEnabled":true,"sceneName":"Live"})";
// Has a different window title from the input we create and still counts as ours, because the
// executable at the end decides.
const std::string ours_on_windows =
    R"({"inputSettings":{"window":"Other Title:Window Class:quillmarsh-desktop.exe"}})";

// The first three exchanges of every Windows set-up into the scene "Live".
std::vector<Exchange> windows_prelude() {
    return {
        {"GetVersion {}", ok(windows_version)},
        {R"(GetInputKindList {"unversioned":true})", ok(capture_kinds)},
        {"GetCurrentProgramScene {}", ok(R"({"currentProgramSceneName":"Live"})")},
    };
}

// Taken by value so that the exchanges can be moved out of it. They follow the three opening ones,
// which leave the flow about to list the inputs.
std::vector<Exchange> with_prelude(std::vector<Exchange> rest) {
    std::vector<Exchange> script = windows_prelude();
    for (Exchange& exchange : rest) {
        script.push_back(std::move(exchange));
    }
    return script;
}

struct Case {
    const char* name;
    std::vector<Exchange> script;
    ObsStep expected;
};

// Version and scene repeat what windows_prelude answers; a test only varies the source, how it was
// placed and the microphones.
ObsSetupOutcome windows_outcome(std::string source, SourceOutcome placed,
                                std::vector<MicSource> mics = {}) {
    return {.obs_version = "30.1.2",
            .scene_name = "Live",
            .source_name = std::move(source),
            .mic_sources = std::move(mics),
            .macos = false,
            .source_outcome = placed};
}

TEST(ObsSetupFlow, ScriptedAnswersGiveTheExactRequestsAndResult) {
    // The request already filters by kind, but the reply is checked again: an entry with kind
    // "other" is never asked for its settings, while one without a kind is still a candidate.
    const std::string input_list = R"(GetInputList {"inputKind":"wasapi_process_output_capture"})";
    // The reply decides what happens to an input of ours. Listed and enabled, it is
    // AlreadyInScene; listed but disabled, it is enabled through its sceneItemId; not listed, it
    // is added with CreateSceneItem. The last two both report AddedExisting.
    const std::string scene_list = R"(GetSceneItemList {"sceneName":"Live"})";
    // In the row with microphones, Desk and Mic/Aux come from the scene by input kind and Camera
    // is dropped. The special inputs add Headset, repeat Mic/Aux, and have an empty mic2 and a
    // null mic4, which are skipped; desktop1 is no microphone. That leaves three mute requests in
    // byte order: Desk, Headset, Mic/Aux. The last reply has no inputMuted and counts as not
    // muted. In the retry row, code 601 moves on to the next name until the fifth refusal, whereas
    // code 600 ends the flow at the first.
    const std::vector<Case> cases = {
        {"OBS on Linux names its platform",
         {{"GetVersion {}", ok(R"({"platform":"debian","obsVersion":"29.0.2"})")}},
         obs_step::Failed{setup_error::UnsupportedPlatform{.platform = "debian"}}},
        {"the platform word is compared exactly",
         {{"GetVersion {}", ok(R"({"platform":"Windows","obsVersion":"30.0.0"})")}},
         obs_step::Failed{setup_error::UnsupportedPlatform{.platform = "Windows"}}},
        {"a platform that is no text",
         {{"GetVersion {}", ok(R"({"platform":7,"obsVersion":"30.0.0"})")}},
         obs_step::Failed{setup_error::UnsupportedPlatform{}}},
        {"Windows OBS below 28",
         {{"GetVersion {}", ok(R"({"platform":"windows","obsVersion":"27.1.3"})")}},
         obs_step::Failed{setup_error::TooOld{.version = "27.1.3", .minimum = 28}}},
        {"macOS OBS below 30",
         {{"GetVersion {}", ok(R"({"platform":"osx","obsVersion":"29.1.3"})")}},
         obs_step::Failed{setup_error::TooOld{.version = "29.1.3", .minimum = 30}}},
        {"a missing version is an unknown one",
         {{"GetVersion {}", ok(R"({"platform":"windows"})")}},
         obs_step::Failed{setup_error::TooOld{.version = std::nullopt, .minimum = 28}}},
        {"no application capture kind",
         {{"GetVersion {}", ok(R"({"platform":"macos","obsVersion":"30.0.0"})")},
          {R"(GetInputKindList {"unversioned":true})",
           ok(R"({"inputKinds":["wasapi_process_output_capture"]})")}},
         obs_step::Failed{setup_error::NoAppCapture{.macos = true}}},
        {"no scene name",
         {{"GetVersion {}", ok(windows_version)},
          {R"(GetInputKindList {"unversioned":true})", ok(capture_kinds)},
          {"GetCurrentProgramScene {}", ok(R"({"currentProgramSceneName":null})")}},
         obs_step::Failed{setup_error::Refused{
             .request = "GetCurrentProgramScene", .comment = "no scene name", .code = 0}}},
        {"a new input in a scene named by sceneName; mics from the scene and the special inputs",
         {{"GetVersion {}", ok(windows_version)},
          {R"(GetInputKindList {"unversioned":true})", ok(capture_kinds)},
          {"GetCurrentProgramScene {}", ok(R"({"sceneName":"Live"})")},
          {input_list, ok()},
          {scene_list,
           ok(R"({"sceneItems":[{"sourceName":"Mic/Aux","inputKind":"wasapi_input_capture"},
                 {"sourceName":"Desk","inputKind":"coreaudio_input_capture"},
                 {"sourceName":"Camera","inputKind":"dshow_input"},{"inputKind":"x"}]})")},
          {create_windows_input, ok(R"({"sceneItemId":4})")},
          {"GetSpecialInputs {}",
           ok(R"({"desktop1":"Desktop","mic1":"Mic/Aux","mic2":"","mic3":"Headset","mic4":null})")},
          {R"(GetInputMute {"inputName":"Desk"})", ok(R"({"inputMuted":true})")},
          {R"(GetInputMute {"inputName":"Headset"})", ok(R"({"inputMuted":false})")},
          {R"(GetInputMute {"inputName":"Mic/Aux"})", ok(R"({})")}},
         obs_step::Finished{
             windows_outcome("QuillMarsh", SourceOutcome::Created,
                             {{"Desk", true}, {"Headset", false}, {"Mic/Aux", false}})}},
        {"candidates asked in byte order; the first of ours wins and is already shown",
         with_prelude({
             {input_list,
              ok(R"({"inputs":[{"inputName":"b","inputKind":"wasapi_process_output_capture"},
                                 {"inputName":"a"},{"inputName":"c","inputKind":"other"}]})")},
             {R"(GetInputSettings {"inputName":"a"})", ok(ours_on_windows)},
             {scene_list, ok(R"({"sceneItems":[{"sourceName":"a","sceneItemEnabled":true}]})")},
             {"GetSpecialInputs {}", ok()},
         }),
         obs_step::Finished{windows_outcome("a", SourceOutcome::AlreadyInScene)}},
        {"a refused settings read passes that candidate over",
         with_prelude({
             {input_list, ok(R"({"inputs":[{"inputName":"a"},{"inputName":"b"}]})")},
             {R"(GetInputSettings {"inputName":"a"})", refused(600, "gone")},
             {R"(GetInputSettings {"inputName":"b"})", ok(ours_on_windows)},
             {scene_list, ok(R"({"sceneItems":[]})")},
             {R"(CreateSceneItem {"sceneItemEnabled":true,"sceneName":"Live","sourceName":"b"})",
              ok()},
             {"GetSpecialInputs {}", ok()},
         }),
         obs_step::Finished{windows_outcome("b", SourceOutcome::AddedExisting)}},
        {"our input outside the scene is added to it",
         with_prelude({
             {input_list, ok(R"({"inputs":[{"inputName":"Old"}]})")},
             {R"(GetInputSettings {"inputName":"Old"})", ok(ours_on_windows)},
             {scene_list, ok(R"({"sceneItems":[{"sourceName":"Camera"}]})")},
             {R"(CreateSceneItem {"sceneItemEnabled":true,"sceneName":"Live","sourceName":"Old"})",
              ok(R"({"sceneItemId":9})")},
             {"GetSpecialInputs {}", ok()},
         }),
         obs_step::Finished{windows_outcome("Old", SourceOutcome::AddedExisting)}},
        {"our input hidden in the scene is shown again",
         with_prelude({
             {input_list, ok(R"({"inputs":[{"inputName":"Old"}]})")},
             {R"(GetInputSettings {"inputName":"Old"})", ok(ours_on_windows)},
             {scene_list,
              ok(R"({"sceneItems":[{"sourceName":"Old","sceneItemEnabled":false,"sceneItemId":3}]})")},
             {R"(SetSceneItemEnabled {"sceneItemEnabled":true,"sceneItemId":3,"sceneName":"Live"})",
              ok()},
             {"GetSpecialInputs {}", ok()},
         }),
         obs_step::Finished{windows_outcome("Old", SourceOutcome::AddedExisting)}},
        {"an input that is not ours is left alone and a new one made",
         with_prelude({
             {input_list, ok(R"({"inputs":[{"inputName":"Game"}]})")},
             {R"(GetInputSettings {"inputName":"Game"})",
              ok(R"({"inputSettings":{"window":"Game:Cls:game.exe"}})")},
             {scene_list, ok(R"({"sceneItems":[{"sourceName":"Game"}]})")},
             {create_windows_input, ok()},
             {"GetSpecialInputs {}", ok("null")},
         }),
         obs_step::Finished{windows_outcome("QuillMarsh", SourceOutcome::Created)}},
        {"a taken name is retried up to QuillMarsh 5",
         with_prelude({
             {input_list, ok()},
             {scene_list, ok()},
             {create_windows_input, refused(601, "exists")},
             {"CreateInput QuillMarsh 2", refused(601, "exists")},
             {"CreateInput QuillMarsh 3", refused(601, "exists")},
             {"CreateInput QuillMarsh 4", refused(601, "exists")},
             {"CreateInput QuillMarsh 5", refused(601, "exists")},
         }),
         obs_step::Failed{
             setup_error::Refused{.request = "CreateInput", .comment = "exists", .code = 601}}},
        {"another creation failure ends at once",
         with_prelude({
             {input_list, ok()},
             {scene_list, ok()},
             {create_windows_input, refused(600)},
         }),
         obs_step::Failed{setup_error::Refused{.request = "CreateInput", .code = 600}}},
        {"any other refused step names its request",
         with_prelude({{input_list, ok()}, {scene_list, refused(608, "no such scene")}}),
         obs_step::Failed{setup_error::Refused{
             .request = "GetSceneItemList", .comment = "no such scene", .code = 608}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowRun run = run_flow(c.script);
        std::vector<std::string> expected_requests = requests_of(c.script);
        // Requests written here as "CreateInput QuillMarsh N" stand for the full creation with
        // that name.
        for (std::string& request : expected_requests) {
            // The blank after the name keeps full requests out, as these go on with an opening
            // brace right after "CreateInput ".
            if (request.starts_with("CreateInput QuillMarsh ")) {
                const std::string name = request.substr(std::string("CreateInput ").size());
                request = create_windows_input;
                // 12 is the length of "QuillMarsh" with its two quotes. For "CreateInput
                // QuillMarsh 2" the template then reads "inputName":"QuillMarsh 2", and the rest
                // stays as it was.
                request.replace(request.find("\"QuillMarsh\""), 12, "\"" + name + "\"");
            }
        }
        // Catches a flow that stops early or sends something else. A flow that still wants to send
        // after the script shows up in the next check instead, where its last step is a Send.
        EXPECT_EQ(run.sent, expected_requests);
        EXPECT_EQ(run.last, c.expected);
    }
}

TEST(ObsSetupFlow, AFlowThatIsNotRunningRefusesEveryAnswer) {
    // Request name and code are empty and 0 because no request to OBS lies behind this refusal.
    const ObsStep not_running = obs_step::Failed{
        setup_error::Refused{.request = "", .comment = "the flow is not running", .code = 0}};
    ObsSetupFlow idle;
    EXPECT_EQ(idle.step(ok()), not_running);
    // A flow that was never started reports the same stage as one that has ended.
    EXPECT_EQ(idle.stage(), ObsFlowStage::Finished);

    ObsSetupFlow flow;
    flow.start();
    // "x" is no supported platform, so one reply is enough to end the flow.
    ASSERT_TRUE(std::holds_alternative<obs_step::Failed>(flow.step(ok(R"({"platform":"x"})"))));
    EXPECT_EQ(flow.step(ok()), not_running);
    // A finished flow may be started again, from scratch.
    EXPECT_EQ(flow.start(), ObsStep(obs_step::Send{ObsRequest{.request_type = "GetVersion"}}));
    // The restarted flow will read the next reply as the answer to GetVersion, not as a
    // continuation of the earlier run.
    EXPECT_EQ(flow.stage(), ObsFlowStage::Version);
}

TEST(ObsSetupFlow, MacOsCapturesTheApplicationBundle) {
    ObsSetupFlow flow;
    flow.start();
    flow.step(ok(R"({"platform":"macos","obsVersion":"30.0.0"})"));
    flow.step(ok(R"({"inputKinds":["sck_audio_capture"]})"));
    // The reply names scene "S", and the step returned is the input list request, narrowed to the
    // macOS kind.
    const ObsStep list = flow.step(ok(R"({"currentProgramSceneName":"S"})"));
    EXPECT_EQ(text_of(std::get<obs_step::Send>(list).request.data),
              R"({"inputKind":"sck_audio_capture"})");
    // An empty object in reply to the input list means no candidates, so the scene items are asked
    // for next; the empty reply to those leads to the creation.
    flow.step(ok());
    const ObsStep create = flow.step(ok());
    EXPECT_EQ(text_of(std::get<obs_step::Send>(create).request.data),
              R"({"inputKind":"sck_audio_capture","inputName":"QuillMarsh","inputSettings":)"
              R"({"application":"com.quillmarsh.QuillMarshApp","type":1},"sceneItemEnabled":true,)"
              R"("sceneName":"S"})");
}

// Parsing stops at the first character that is no digit, so "31beta" gives 31, and leading zeros
// do no harm. Trimming includes the no-break space. 4294967295 is the largest 32-bit value; one
// more yields nothing rather than wrapping round to 0. A text that does not begin with a digit
// once trimmed, such as "v30", has no version.
TEST(ObsSetupFlow, MajorVersionsAreTheLeadingDigitsOfTheTrimmedText) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"30.1.2", 30},
        {"\u00a0 28.0.0-rc1 \n", 28},
        {"4294967295", 4294967295u},
        {"4294967296", {}},
        {"v30", {}},
        {"", {}},
        {"   ", {}},
        {"31beta", 31},
        {"007.1", 7},
    };
    for (const auto& [text, major] : cases) {
        EXPECT_EQ(parse_obs_major_version(text), major) << text;
    }
}

// Windows goes by the executable at the end of `window`, macOS by `application` together with
// `type`. The macOS check is strict: 1.0 does not pass for the integer 1, and the bundle name is
// case-sensitive. Settings of the wrong type or shape are simply not ours.
TEST(ObsSetupFlow, OwnCaptureRecognition) {
    struct Recognition {
        bool macos;
        const char* settings;
        bool ours;
    };
    const std::vector<Recognition> cases = {
        {false, R"({"window":"Quill Marsh:Window Class:quillmarsh-desktop.exe"})", true},
        {false, R"({"window":"quillmarsh-desktop.exe"})", true},
        {false, R"({"window":"Quill Marsh:Window Class:other.exe"})", false},
        {false, R"({"window":7})", false},
        {false, R"([])", false},
        {true, R"({"type":1,"application":"com.quillmarsh.QuillMarshApp"})", true},
        {true, R"({"type":1.0,"application":"com.quillmarsh.QuillMarshApp"})", false},
        {true, R"({"type":1,"application":"com.quillmarsh.quillmarshapp"})", false},
        {true, R"({"window":"quillmarsh-desktop.exe"})", false},
    };
    for (const Recognition& c : cases) {
        EXPECT_EQ(capture_source_is_ours(c.macos, json(c.settings)), c.ours) << c.settings;
    }
    // The settings we generate must be recognised again. Otherwise a later set-up would pass over
    // an input made with them and create another one.
    EXPECT_TRUE(capture_source_is_ours(false, capture_input_settings(false)));
    EXPECT_TRUE(capture_source_is_ours(true, capture_input_settings(true)));
}

}  // namespace
}  // namespace qm::obs
