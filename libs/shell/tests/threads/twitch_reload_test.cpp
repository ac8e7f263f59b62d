// When the shell asks the core for Twitch data by itself: after an update that leaves the profile
// missing or only the copy kept from the last run, and on entering the Settings or the Twitch
// extension page. The stand-in Twitch port records each call as the runner makes it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/shell/app.hpp>

#include "stand_in_ports.hpp"

namespace qm::shell {
namespace {

namespace msg = core::msg;

core::SignedInSession session_of(std::string channel) {
    return core::SignedInSession{.subject = std::move(channel),
                                 .access_token = SecretString("tok"),
                                 .refresh_token = SecretString("refresh"),
                                 .id_token = SecretString("id"),
                                 .expires_at = 1'800'000'000};  // well after the test clock
}

struct Start {
    bool signed_in = true;
    std::string client_id = "cid";
    std::optional<std::string> cached_channel{};  // the channel of the profile kept on disk
};

Message started(const Start& start) {
    auto data = std::make_shared<core::StartupData>();
    if (start.signed_in) {
        data->session = session_of("chan-1");
    }
    data->app_config = api::AppConfig{.twitch_client_id = start.client_id};
    if (start.cached_channel) {
        data->profile = api::CachedProfile{
            .channel = *start.cached_channel,
            .profile = {.display_name = "Alice (yesterday)",
                        .broadcaster_type = "",
                        .profile_image_url = "https://static-cdn.jtvnw.net/old.png"}};
    }
    return Message{message::SettingsLoaded{.data = std::move(data), .loaded = true}};
}

int count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

TEST(TwitchReload, TheProfileIsLoadedAtStartWhenItIsMissingOrOnlyTheKeptCopy) {
    struct Case {
        const char* name;
        Start start;
        int profile_loads;
    };
    const Case cases[] = {
        {"kept copy of this channel", {.cached_channel = "chan-1"}, 1},
        {"no kept copy", {}, 1},
        {"kept copy of another channel", {.cached_channel = "chan-2"}, 1},
        {"blank client id", {.client_id = "  ", .cached_channel = "chan-1"}, 0},
        {"signed out", {.signed_in = false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::StandIns stand_ins;
        App app(stand_ins.ports);
        app.update(started(c.start));
        // A further update finds the load in flight and starts no second one.
        app.update(Message{message::Ignore{}});
        const std::string load = "load " + c.start.client_id + " Profile";
        EXPECT_EQ(count(stand_ins.twitch->calls(), load), c.profile_loads);
    }
}

TEST(TwitchReload, AFailedProfileIsAskedForAgainOnlyWhenSettingsIsEntered) {
    testing::StandIns stand_ins;
    App app(stand_ins.ports);
    app.update(started({}));
    ASSERT_EQ(count(stand_ins.twitch->calls(), "load cid Profile"), 1);
    app.update(core_message(msg::TwitchDataLoaded{
        .client_id = "cid",
        .data = api::twitch_data::Profile{std::unexpected(api::RequestFailure{.status = 500})}}));
    stand_ins.twitch->forget_calls();
    app.update(Message{message::Ignore{}});
    EXPECT_TRUE(stand_ins.twitch->calls().empty()) << "a failure is not retried by itself";

    struct Step {
        core::Page page;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> extensions = {"load cid InstalledExtensions",
                                                 "load cid ActiveExtensions"};
    const Step steps[] = {
        {core::Page::TwitchExtension, extensions},
        {core::Page::TwitchExtension, {}},  // staying on a page asks for nothing
        {core::Page::Settings,
         {"load cid InstalledExtensions", "load cid ActiveExtensions", "load cid Profile"}},
        {core::Page::Effects, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.page));
        stand_ins.twitch->forget_calls();
        app.update(core_message(msg::Navigate{.page = step.page}));
        EXPECT_EQ(app.core.page, step.page);
        EXPECT_EQ(stand_ins.twitch->calls(), step.calls);
    }
}

}  // namespace
}  // namespace qm::shell
