/*
 * Checks how the core judges a Twitch token and how it loads and keeps the user's profile, picture
 * and extensions. Tests send messages to a TwitchScript and check the commands returned, the
 * state, or both. Requests leave as LoadTwitchData commands and their results come back through
 * answer() as TwitchDataLoaded messages; whether a result counts depends on its kind, on the
 * client id it was asked under and on what is being loaded. An extension installation takes two
 * requests in a row, and the activation state carries it from the first answer to the second.
 */
#include <functional>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace req = api::twitch_request;
namespace data = api::twitch_data;

// The profile is stored and cached with the spaces around its picture URL intact, while the
// picture is asked for under the trimmed URL; the profile tests rely on both.
const api::TwitchProfile alice_profile{.display_name = "Alice",
                                       .broadcaster_type = "affiliate",
                                       .profile_image_url = " https://static-cdn.example/a.png "};
const api::ExtensionInfo our_extension{.id = "ext-ours", .version = "1.2.0"};

// Builds one slot entry. An empty id leaves out the version as well, so slot(false) gives just an
// "active" member set to false, which is also the form a freed slot has to take in a request body.
JsonValue slot(bool active, std::string id = "", std::string version = "") {
    JsonObject entry{{"active", active}};
    if (!id.empty()) {
        entry.emplace("id", std::move(id));
        entry.emplace("version", std::move(version));
    }
    return entry;
}

// Signed in as alice with the app's client id "client-7" and the expected extension known.
struct TwitchScript : Script {
    // Both values are written straight into the state, so no configuration or service request has
    // to be answered first. Tests take one of them away again to see what depends on it.
    TwitchScript() {
        start_signed_in("alice");
        state.app_client_id = "client-7";
        state.service_info = api::ServiceInformation{.extension = our_extension};
    }
    // Plays the answer to a request made under client_id. Passing something other than "client-7"
    // gives an answer that belongs to a different client id than the current one.
    std::vector<CoreCommand> answer(api::TwitchData answer, std::string client_id = "client-7") {
        return send(
            msg::TwitchDataLoaded{.client_id = std::move(client_id), .data = std::move(answer)});
    }
};

// The client id travels with the request so that the answer can be compared with the id in use
// when it arrives.
cmd::LoadTwitchData load(api::TwitchDataRequest request) {
    return cmd::LoadTwitchData{.client_id = "client-7", .request = std::move(request)};
}
cmd::LoadTwitchData installed_request() {
    return load(req::InstalledExtensions{.access_token = SecretString("access-1")});
}
// The active extensions are asked for by user id and token, the installed ones by token alone.
cmd::LoadTwitchData active_request() {
    return load(
        req::ActiveExtensions{.user_id = "alice", .access_token = SecretString("access-1")});
}

TEST(TwitchUserLoaded, OnlyAnInvalidVerdictOfThisSessionStartsOneRefresh) {
    TwitchScript script;
    // The generation ties a verdict to the session whose token was checked. A verdict with another
    // number, such as generation + 1 below, says nothing about the present token and is dropped.
    const std::uint64_t generation = script.state.session()->generation;
    EXPECT_TRUE(same_commands(
        script.send(msg::TwitchUserLoaded{generation, api::TokenVerdict::Valid}), commands()));
    // Unknown means the check gave no verdict, so it must not cost the session a refresh; only
    // Invalid does.
    EXPECT_TRUE(same_commands(
        script.send(msg::TwitchUserLoaded{generation, api::TokenVerdict::Unknown}), commands()));
    EXPECT_TRUE(same_commands(
        script.send(msg::TwitchUserLoaded{generation + 1, api::TokenVerdict::Invalid}),
        commands()));
    EXPECT_TRUE(
        same_commands(script.send(msg::TwitchUserLoaded{generation, api::TokenVerdict::Invalid}),
                      commands(api(api_req::RefreshToken{.twitch_id = "alice",
                                                         .refresh_token = SecretString("refresh-1"),
                                                         .generation = generation}))));
    EXPECT_TRUE(script.state.session()->refreshing);
    // A refresh is running: a second verdict starts no other.
    EXPECT_TRUE(same_commands(
        script.send(msg::TwitchUserLoaded{generation, api::TokenVerdict::Invalid}), commands()));

    // Without a session there is no generation to match and no refresh token to use, so generation
    // 0 starts nothing either.
    Script signed_out;
    signed_out.start_signed_out();
    EXPECT_TRUE(same_commands(signed_out.send(msg::TwitchUserLoaded{0, api::TokenVerdict::Invalid}),
                              commands()));
}

TEST(ReloadTwitchData, AsksForTheProfileOncePerClientId) {
    TwitchScript script;
    const auto profile_request = [] {
        return load(req::Profile{.access_token = SecretString("access-1")});
    };
    EXPECT_TRUE(same_commands(script.send(msg::ReloadTwitchData{}), commands(profile_request())));
    EXPECT_TRUE(script.state.profile_loading);
    // Here profile_loading holds the second request back; after the answer below, the stored
    // profile does.
    EXPECT_TRUE(same_commands(script.send(msg::ReloadTwitchData{}), commands()));

    script.answer(data::Profile{alice_profile});
    EXPECT_TRUE(same_commands(script.send(msg::ReloadTwitchData{}), commands()));

    // A profile from the offline copy is replaced by a fresh one.
    script.state.twitch_profile_from_cache = true;
    EXPECT_TRUE(same_commands(script.send(msg::ReloadTwitchData{}), commands(profile_request())));

    // A client id of nothing but white space counts as missing, the same as an unset one, and no
    // request is made without an id.
    TwitchScript blank;
    blank.state.app_client_id = " \t";
    EXPECT_TRUE(same_commands(blank.send(msg::ReloadTwitchData{}), commands()));
    blank.state.app_client_id.reset();
    EXPECT_TRUE(same_commands(blank.send(msg::ReloadTwitchData{}), commands()));
}

// A profile answer is taken only while profile_loading is set, so each round sends
// ReloadTwitchData first. Setting twitch_profile_from_cache is what makes that message ask again
// although a profile is already there.
TEST(TwitchDataLoaded, ProfileAnswersSaveOnlyChangesAndAskForThePicture) {
    TwitchScript script;
    script.send(msg::ReloadTwitchData{});
    EXPECT_TRUE(same_commands(
        script.answer(data::Profile{alice_profile}),
        commands(cmd::SaveProfileCache{.profile = api::CachedProfile{.channel = "alice",
                                                                     .profile = alice_profile}},
                 cmd::LoadProfilePicture{.url = "https://static-cdn.example/a.png"})));
    // The stored profile equals the received one, spaces in the URL included. That is what lets
    // the next round see the same answer as unchanged and skip the save.
    EXPECT_EQ(script.state.twitch_profile, alice_profile);
    EXPECT_FALSE(script.state.profile_loading);
    EXPECT_EQ(script.state.profile_picture,
              ProfilePictureState(picture::Loading{.url = "https://static-cdn.example/a.png"}));

    // The same profile again (after the picture failed): nothing to save, the picture again.
    script.send(msg::ProfilePictureLoaded{.url = "https://static-cdn.example/a.png"});
    script.state.twitch_profile_from_cache = true;
    script.send(msg::ReloadTwitchData{});
    EXPECT_TRUE(same_commands(
        script.answer(data::Profile{alice_profile}),
        commands(cmd::LoadProfilePicture{.url = "https://static-cdn.example/a.png"})));

    // A failure keeps the profile; a blank picture URL asks for no picture.
    script.state.twitch_profile_from_cache = true;
    script.send(msg::ReloadTwitchData{});
    EXPECT_TRUE(same_commands(
        script.answer(data::Profile{std::unexpected(RequestFailure{.status = 401})}), commands()));
    // The failure is kept beside the old profile rather than in its place, so there is still
    // something to show after a 401.
    EXPECT_EQ(script.state.twitch_profile_failure, RequestFailure{.status = 401});
    EXPECT_EQ(script.state.twitch_profile, alice_profile);

    script.state.twitch_profile_from_cache = true;
    script.send(msg::ReloadTwitchData{});
    api::TwitchProfile blank_picture = alice_profile;
    blank_picture.profile_image_url = "  ";
    script.answer(data::Profile{blank_picture});
    // A good answer clears the failure that the 401 left behind.
    EXPECT_EQ(script.state.twitch_profile_failure, std::nullopt);
    // Two spaces trim to an empty URL. The state then goes to None, so nothing from the earlier
    // URL stays on as this profile's picture.
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::None{}));
}

TEST(TwitchDataLoaded, StaleAnswersChangeNothing) {
    TwitchScript script;
    // Not loading: dropped, not even the failure is kept.
    EXPECT_TRUE(same_commands(
        script.answer(data::Profile{std::unexpected(RequestFailure{.status = 500})}), commands()));
    EXPECT_EQ(script.state.twitch_profile_failure, std::nullopt);

    // Another client id, even by letter case only.
    script.send(msg::ReloadTwitchData{});
    script.answer(data::Profile{alice_profile}, "Client-7");
    script.answer(data::InstalledExtensions{std::vector<api::InstalledExtension>{}}, "client-6");
    EXPECT_EQ(script.state.twitch_profile, std::nullopt);
    // A dropped answer must leave the flag set, because the request made under "client-7" is still
    // open and its answer has to be accepted.
    EXPECT_TRUE(script.state.profile_loading);
    EXPECT_EQ(script.state.installed_extensions, std::nullopt);

    // No activation running.
    script.state.active_extensions = JsonObject{};
    // The 5 would replace the empty object if this answer were taken, so the unchanged state shows
    // that it was ignored while no installation runs.
    EXPECT_TRUE(same_commands(script.answer(data::ExtensionActivated{JsonValue(5)}), commands()));
    EXPECT_EQ(script.state.active_extensions, JsonValue(JsonObject{}));
}

TEST(ProfilePictureLoaded, OnlyTheUrlBeingLoadedCounts) {
    TwitchScript script;
    script.state.profile_picture = picture::Loading{.url = "u1"};
    // An answer for another URL, as when the profile changed its picture during a load, must not
    // end the loading of "u1".
    script.send(msg::ProfilePictureLoaded{.url = "u2", .produced = true});
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::Loading{.url = "u1"}));
    script.send(msg::ProfilePictureLoaded{.url = "u1", .produced = true});
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::Loaded{.url = "u1"}));
    // The state has left Loading, so a later answer for the same URL, here even a failure, cannot
    // take the loaded picture away.
    script.send(msg::ProfilePictureLoaded{.url = "u1", .produced = false});
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::Loaded{.url = "u1"}));

    script.state.profile_picture = picture::Loading{.url = "u1"};
    // The same failing answer does count while "u1" is loading, and Failed keeps the URL it was
    // for.
    script.send(msg::ProfilePictureLoaded{.url = "u1", .produced = false});
    EXPECT_EQ(script.state.profile_picture, ProfilePictureState(picture::Failed{.url = "u1"}));
}

TEST(ExtensionAction, RefreshLoadsTheServiceInformationAndTheExtensionState) {
    TwitchScript script;
    script.state.service_info.reset();
    EXPECT_TRUE(same_commands(
        script.send(msg::ExtensionAction{extension_action::Refresh{}}),
        commands(api(api_req::ServiceInfo{}), installed_request(), active_request())));
    EXPECT_TRUE(script.state.installed_extensions_loading &&
                script.state.active_extensions_loading);
    // A second Refresh asks for both extension lists again although their loading flags are set.
    // The service information is not asked for twice, as the first request for it is still open.
    EXPECT_TRUE(same_commands(script.send(msg::ExtensionAction{extension_action::Refresh{}}),
                              commands(installed_request(), active_request())));

    const std::vector<api::InstalledExtension> installed{{"ext-ours", "1.1.0", "Quill"}};
    const JsonValue active = JsonObject{{"panel", JsonObject{{"1", slot(false)}}}};
    script.answer(data::InstalledExtensions{installed});
    // The two lists are independent: a 403 for the active extensions does not touch the installed
    // ones that arrived just before.
    script.answer(data::ActiveExtensions{std::unexpected(RequestFailure{.status = 403})});
    EXPECT_EQ(script.state.installed_extensions, installed);
    EXPECT_EQ(script.state.active_extensions_failure, RequestFailure{.status = 403});
    // Both flags drop, one after a success and one after a failure.
    EXPECT_FALSE(script.state.installed_extensions_loading ||
                 script.state.active_extensions_loading);
    // This answer arrives with active_extensions_loading already cleared and is taken all the
    // same, unlike a profile answer, which counts only while its flag is set. It also clears the
    // 403.
    script.answer(data::ActiveExtensions{active});
    EXPECT_EQ(script.state.active_extensions, active);
    EXPECT_EQ(script.state.active_extensions_failure, std::nullopt);
    // A failed list keeps the one before.
    script.answer(data::InstalledExtensions{std::unexpected(RequestFailure{})});
    EXPECT_EQ(script.state.installed_extensions, installed);
    EXPECT_EQ(script.state.installed_extensions_failure, RequestFailure{});

    // Every extension request needs the session's token, so nothing is sent without one.
    Script signed_out;
    signed_out.start_signed_out();
    EXPECT_TRUE(same_commands(signed_out.send(msg::ExtensionAction{extension_action::Refresh{}}),
                              commands()));
}

TEST(ExtensionAction, OpenDashboardNeedsTheExpectedExtension) {
    TwitchScript script;
    // The address joins id and version with a hyphen, "ext-ours" and "1.2.0" giving
    // "ext-ours-1.2.0". Both come from the service information, so the action does nothing once
    // that is gone.
    EXPECT_TRUE(same_commands(
        script.send(msg::ExtensionAction{extension_action::OpenDashboard{}}),
        commands(cmd::OpenUrl{.url = "https://dashboard.twitch.tv/extensions/ext-ours-1.2.0"})));
    script.state.service_info.reset();
    EXPECT_TRUE(same_commands(script.send(msg::ExtensionAction{extension_action::OpenDashboard{}}),
                              commands()));
}

// Twitch keeps an extension in one slot: the first request frees the slot it is active in, the
// second (sent once the first succeeded) fills the chosen one.
TEST(ExtensionInstall, MovesTheExtensionInTwoSteps) {
    TwitchScript script;
    // "ext-ours" is active in panel 1 with the older version 1.1.0. Component 1 belongs to another
    // extension and has to come through both bodies unchanged.
    const JsonValue current = JsonObject{
        {"component", JsonObject{{"1", slot(true, "ext-other", "3")}, {"2", slot(false)}}},
        {"overlay", JsonObject{{"1", slot(false)}}},
        {"panel", JsonObject{{"1", slot(true, "ext-ours", "1.1.0")}, {"2", slot(false)}}},
    };
    script.state.active_extensions = current;

    // A body is the whole map with a single entry changed, not just the difference. The first one
    // turns panel 1 into an inactive slot without id or version.
    JsonValue first = current;
    (*(*first.as_object())["panel"].as_object())["1"] = slot(false);
    // Built on first and not on current, so that panel 1 stays free when component 2 is filled.
    // The version is the expected 1.2.0, not the 1.1.0 that was active before.
    JsonValue second = first;
    (*(*second.as_object())["component"].as_object())["2"] = slot(true, "ext-ours", "1.2.0");

    const auto install = [] {
        return msg::ExtensionAction{
            extension_action::Install{.slot = "2", .anchor = ExtensionAnchor::Component}};
    };
    EXPECT_TRUE(same_commands(script.send(install()),
                              commands(load(req::ActivateExtension{
                                  .data = first, .access_token = SecretString("access-1")}))));
    // The second body is worked out together with the first and waits in the state until the first
    // answer arrives.
    EXPECT_EQ(script.state.extension_activation,
              ExtensionActivation(activation::FirstStepSent{.second_body = second}));
    // One installation at a time.
    EXPECT_TRUE(same_commands(script.send(install()), commands()));

    // The activation state decides what an answer means: in FirstStepSent it sends the waiting
    // body, in FinalStepSent it ends the installation.
    EXPECT_TRUE(same_commands(script.answer(data::ExtensionActivated{first}),
                              commands(load(req::ActivateExtension{
                                  .data = second, .access_token = SecretString("access-1")}))));
    // The first answer is stored at once, so the freed slot shows before the second request is
    // answered.
    EXPECT_EQ(script.state.active_extensions, first);
    EXPECT_EQ(script.state.extension_activation, ExtensionActivation(activation::FinalStepSent{}));

    // The final answer is kept and the state is read again from Twitch. The client id of an
    // activation answer is not compared.
    EXPECT_TRUE(same_commands(script.answer(data::ExtensionActivated{second}, "other"),
                              commands(installed_request(), active_request())));
    EXPECT_EQ(script.state.active_extensions, second);
    // Back at Idle, the next Install is accepted again.
    EXPECT_EQ(script.state.extension_activation, ExtensionActivation(activation::Idle{}));
}

// The first request goes out even when there is no slot to free, so an installation has the same
// two steps in either case. An inactive entry that names "ext-ours" is not a slot to free and
// stays as it is.
TEST(ExtensionInstall, BodiesWhenTheExtensionIsActiveNowhere) {
    // Each row holds the stored active extensions and the two bodies expected from them when
    // "ext-ours" goes into panel slot 3.
    const struct {
        JsonValue current;
        JsonValue first;
        JsonValue second;
    } rows[] = {
        // Active nowhere (only inactive or another extension): the first body repeats the value.
        {JsonObject{{"panel", JsonObject{{"1", slot(false, "ext-ours", "1.2.0")},
                                         {"2", slot(true, "ext-other", "1")}}}},
         JsonObject{{"panel", JsonObject{{"1", slot(false, "ext-ours", "1.2.0")},
                                         {"2", slot(true, "ext-other", "1")}}}},
         JsonObject{{"panel", JsonObject{{"1", slot(false, "ext-ours", "1.2.0")},
                                         {"2", slot(true, "ext-other", "1")},
                                         {"3", slot(true, "ext-ours", "1.2.0")}}}}},
        // Not an object: an empty one, with the anchor created.
        {JsonValue(nullptr), JsonObject{},
         JsonObject{{"panel", JsonObject{{"3", slot(true, "ext-ours", "1.2.0")}}}}},
        // An anchor that is not an object is replaced.
        {JsonObject{{"panel", JsonValue("x")}}, JsonObject{{"panel", JsonValue("x")}},
         JsonObject{{"panel", JsonObject{{"3", slot(true, "ext-ours", "1.2.0")}}}}},
    };
    for (const auto& row : rows) {
        // A new script for each row, because the installation left running by one row would block
        // the next.
        TwitchScript script;
        script.state.active_extensions = row.current;
        EXPECT_TRUE(same_commands(
            script.send(msg::ExtensionAction{
                extension_action::Install{.slot = "3", .anchor = ExtensionAnchor::Panel}}),
            commands(load(req::ActivateExtension{.data = row.first,
                                                 .access_token = SecretString("access-1")}))));
        // In the last row the string under "panel" goes out unchanged in the first body and gives
        // way to an object only in the second, where slot 3 needs a place.
        EXPECT_EQ(script.state.extension_activation,
                  ExtensionActivation(activation::FirstStepSent{.second_body = row.second}));
    }
}

TEST(ExtensionInstall, FailuresAndMissingPiecesEndTheInstallation) {
    const auto install = [] {
        return msg::ExtensionAction{
            extension_action::Install{.slot = "1", .anchor = ExtensionAnchor::Panel}};
    };
    {
        TwitchScript script;
        script.state.active_extensions = JsonObject{};
        script.send(install());
        // A failed first step gives up the waiting second one. Both lists are then read again, so
        // that the state follows what Twitch really has.
        EXPECT_TRUE(same_commands(
            script.answer(data::ExtensionActivated{std::unexpected(RequestFailure{.status = 409})}),
            commands(installed_request(), active_request())));
        EXPECT_EQ(script.state.extension_activation, ExtensionActivation(activation::Idle{}));
        EXPECT_EQ(script.state.extension_activation_failure, RequestFailure{.status = 409});
        // A new installation clears the failure.
        script.send(install());
        EXPECT_EQ(script.state.extension_activation_failure, std::nullopt);
        // The client id went blank between the steps: the second is not sent.
        script.state.app_client_id = "";
        // The answer still counts, since activation answers are not matched by client id, but the
        // second request has no id to go out under. The lists are not read again either.
        EXPECT_TRUE(
            same_commands(script.answer(data::ExtensionActivated{JsonObject{}}), commands()));
        // Idle matters here: left at FirstStepSent, the state would wait for an answer to a
        // request that was never sent and block later installations.
        EXPECT_EQ(script.state.extension_activation, ExtensionActivation(activation::Idle{}));
    }
    // Each missing piece drops the action.
    const std::function<void(TwitchScript&)> missing[] = {
        [](TwitchScript& s) { s.state.active_extensions.reset(); },
        [](TwitchScript& s) { s.state.service_info.reset(); },
        [](TwitchScript& s) { s.state.app_client_id = " "; },
        [](TwitchScript& s) { s.send(msg::Logout{}); },
    };
    // Each round starts from a script that could install, so the one piece taken away explains the
    // empty command list.
    for (const auto& remove : missing) {
        TwitchScript script;
        script.state.active_extensions = JsonObject{};
        // This has to follow the line above, as the first entry clears the value set there.
        remove(script);
        EXPECT_TRUE(same_commands(script.send(install()), commands()));
        EXPECT_EQ(script.state.extension_activation, ExtensionActivation(activation::Idle{}));
    }
}

}  // namespace
}  // namespace qm::core::testing
