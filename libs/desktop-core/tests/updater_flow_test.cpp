/*
 * Walks the updater through its states by sending actions and comparing the commands and states
 * that follow. The main path is Checking, Available, Downloading, ReadyToInstall and Installing,
 * with UpToDate and Failed as the other outcomes; an action that does not fit the current state is
 * dropped. The results of commands come back as actions too, so the tests play the part of
 * whatever carries the commands out. The times of the last and next check are kept apart from the
 * state and move even when a result leaves the state alone.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

namespace act = updater_action;
namespace st = updater_state;

const UpdateInfo info_310{.version = "3.1.0", .notes = "Faster robot"};

// Started signed out, the start-up check still running.
Script started_checking() {
    Script script;
    script.start_signed_out();
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::Checking{}));
    return script;
}

// The message wraps the action type of the same name, so each step of a test is a single call that
// returns the commands it caused.
std::vector<CoreCommand> act_on(Script& script, UpdaterAction action) {
    return script.send(msg::UpdaterAction{std::move(action)});
}

TEST(UpdaterFlow, CheckDownloadAndInstallRunInOrder) {
    Script script = started_checking();
    EXPECT_TRUE(same_commands(act_on(script, act::CheckResult{info_310}), {}));
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::Available{info_310}));
    EXPECT_EQ(script.state.updater.last_check_at, script.now.mono_ms);
    // 14'400'000 ms is four hours, counted from the arrival of the result.
    EXPECT_EQ(script.state.updater.next_check_at, script.now.mono_ms + 14'400'000);

    // Install before the download is there does nothing; progress before StartDownload neither.
    EXPECT_TRUE(same_commands(act_on(script, act::Install{}), {}));
    EXPECT_TRUE(same_commands(
        act_on(script, act::DownloadProgress{.downloaded = 5, .total = std::nullopt}), {}));
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::Available{info_310}));

    EXPECT_TRUE(
        same_commands(act_on(script, act::StartDownload{}), commands(cmd::DownloadUpdate{})));
    // The size is unknown until a progress report brings it, so the download begins at 0 without a
    // total.
    EXPECT_EQ(
        script.state.updater.state,
        UpdaterState(st::Downloading{.info = info_310, .downloaded = 0, .total = std::nullopt}));
    // Reports carry the amount so far, not an increment: 100 and then 400 leave 400, not 500.
    act_on(script, act::DownloadProgress{.downloaded = 100, .total = 400});
    act_on(script, act::DownloadProgress{.downloaded = 400, .total = 400});
    EXPECT_EQ(script.state.updater.state,
              UpdaterState(st::Downloading{.info = info_310, .downloaded = 400, .total = 400}));

    // A check result arriving now moves the schedule but keeps the download.
    script.advance(1'000);
    act_on(script, act::CheckResult{act::NoUpdate{}});
    EXPECT_EQ(script.state.updater.last_check_at, script.now.mono_ms);
    // The same NoUpdate would turn Checking into UpToDate; here it must not discard the update
    // being downloaded.
    EXPECT_TRUE(std::holds_alternative<st::Downloading>(script.state.updater.state));

    // A finished download installs nothing by itself; InstallUpdate goes out only on the Install
    // action below.
    EXPECT_TRUE(same_commands(act_on(script, act::DownloadFinished{}), {}));
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::ReadyToInstall{info_310}));
    // Late progress changes nothing.
    act_on(script, act::DownloadProgress{.downloaded = 1, .total = std::nullopt});
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::ReadyToInstall{info_310}));

    EXPECT_TRUE(same_commands(act_on(script, act::Install{}), commands(cmd::InstallUpdate{})));
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::Installing{info_310}));
    act_on(script, act::InstallFailed{.message = "update install failed: no installer"});
    EXPECT_EQ(script.state.updater.state,
              UpdaterState(st::Failed{.message = "update install failed: no installer"}));
}

TEST(UpdaterFlow, CheckResultsAndFailuresBecomeStates) {
    // A check result holds an error text, NoUpdate or an UpdateInfo, and which of them it holds
    // picks Failed, UpToDate or Available.
    struct Case {
        act::CheckResult result;
        UpdaterState expected;
    };
    const Case cases[] = {
        {{std::string("updater disabled")}, st::Failed{.message = "updater disabled"}},
        {{act::NoUpdate{}}, st::UpToDate{}},
        {{info_310}, st::Available{info_310}},
    };
    for (const Case& c : cases) {
        Script script = started_checking();
        act_on(script, c.result);
        EXPECT_EQ(script.state.updater.state, c.expected);
    }

    Script script = started_checking();
    act_on(script, act::CheckResult{info_310});
    act_on(script, act::StartDownload{});
    // The error text becomes the message of Failed word for word.
    act_on(script, act::DownloadFinished{std::unexpected(
                       std::string("update signature verification failed: bad key id"))});
    EXPECT_EQ(
        script.state.updater.state,
        UpdaterState(st::Failed{.message = "update signature verification failed: bad key id"}));
    // A finish with nothing downloading is dropped.
    act_on(script, act::DownloadFinished{});
    EXPECT_TRUE(std::holds_alternative<st::Failed>(script.state.updater.state));
}

TEST(UpdaterFlow, ChecksAgainOnlyWhenDueOrAfterAFailure) {
    Script script = started_checking();
    // CheckIfDue while Checking does nothing.
    EXPECT_TRUE(same_commands(act_on(script, act::CheckIfDue{}), {}));
    act_on(script, act::CheckResult{act::NoUpdate{}});

    // CheckAgain only retries a failure.
    EXPECT_TRUE(same_commands(act_on(script, act::CheckAgain{}), {}));
    // One millisecond short of five minutes since the last result, the shortest gap CheckIfDue
    // accepts. This is separate from the four-hour schedule in next_check_at, which is nowhere
    // near due.
    script.advance(299'999);
    EXPECT_TRUE(same_commands(act_on(script, act::CheckIfDue{}), {}));
    script.advance(1);
    EXPECT_TRUE(same_commands(act_on(script, act::CheckIfDue{}), commands(cmd::CheckForUpdate{})));
    EXPECT_TRUE(same_commands(act_on(script, act::CheckIfDue{}), {}));

    act_on(script, act::CheckResult{std::string("update check failed: timed out")});
    // The failed result counts as a check too and restarts the five minutes, so CheckIfDue stays
    // quiet. CheckAgain does not wait for them, as the state is Failed.
    EXPECT_TRUE(same_commands(act_on(script, act::CheckIfDue{}), {}));
    EXPECT_TRUE(same_commands(act_on(script, act::CheckAgain{}), commands(cmd::CheckForUpdate{})));
    EXPECT_EQ(script.state.updater.state, UpdaterState(st::Checking{}));

    // Before any result, opening the settings page checks at once.
    Script fresh;
    // This script never went through a start-up, so no check is running and there is no last check
    // to measure the gap from.
    EXPECT_TRUE(same_commands(fresh.send(msg::UpdaterAction{act::CheckIfDue{}}),
                              commands(cmd::CheckForUpdate{})));
}

TEST(UpdaterFlow, DismissKeepsTheVersionThroughLaterStates) {
    Script script = started_checking();
    act_on(script, act::DismissDialog{});
    // While Checking there is no version on offer, so there is nothing to remember.
    EXPECT_FALSE(script.state.updater.dismissed_version);

    act_on(script, act::CheckResult{info_310});
    act_on(script, act::DismissDialog{});
    EXPECT_EQ(script.state.updater.dismissed_version, "3.1.0");
    act_on(script, act::StartDownload{});
    act_on(script,
           act::DownloadFinished{std::unexpected(std::string("update download failed: x"))});
    act_on(script, act::CheckAgain{});
    act_on(script, act::CheckResult{UpdateInfo{.version = "3.2.0", .notes = std::nullopt}});
    // Only a dismissal changes the remembered version: it outlasts the failed download and the new
    // check, and stays at 3.1.0 while 3.2.0 is on offer.
    EXPECT_EQ(script.state.updater.dismissed_version, "3.1.0");
    act_on(script, act::StartDownload{});
    // Dismissing works during a download as well, with the version taken from the update being
    // downloaded.
    act_on(script, act::DismissDialog{});
    EXPECT_EQ(script.state.updater.dismissed_version, "3.2.0");
}

TEST(UpdaterFlow, NextCheckSaturatesNearTheEndOfTime) {
    Script script = started_checking();
    // Ten below the maximum, adding 14'400'000 would wrap round to 14'399'989, a time long past,
    // and the next check would count as due at once. The sum has to stop at the maximum instead.
    script.now = Now::at(std::numeric_limits<std::uint64_t>::max() - 10, start_unix_ms);
    act_on(script, act::CheckResult{act::NoUpdate{}});
    EXPECT_EQ(script.state.updater.next_check_at, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace qm::core::testing
