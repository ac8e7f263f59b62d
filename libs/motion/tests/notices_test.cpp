// The keyed notice list per page and its animation: new notices pop in, vanished ones collapse
// where they stood, returning ones grow back.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/desktop-core/settings_messages.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/motion/notices.hpp>

#include "motion_fixture.hpp"

namespace {

using namespace qm::motion;
using namespace qm::motion::testing;
using qm::domain::DeviceRole;

// Checks notices in two stages. notice_items turns a CoreState into the ordered, keyed list for
// the current page; MotionState then holds one entry with a spring per key, which sync adds, turns
// round or marks as leaving and tick moves and finally removes. animate_notice_entries joins those
// entries with the core into the views to draw, including notices that are still collapsing. The
// motion tests therefore run in a fixed order: edit the core, sync, tick, then read entries or
// views.
NoticeKey effects_key(DeviceNotice notice) {
    return notice_key::Effects{.notice = std::move(notice)};
}

// Keys compare by value, so a key built here finds the entry that sync builds from the core.
const NoticeKey kMicMissing = effects_key(device_notice::MicrophoneMissing{});
const NoticeKey kMainLost = effects_key(device_notice::MainOutputLost{});
const NoticeKey kPreviewLost = effects_key(device_notice::PreviewOutputLost{});

// Keeps the list order, so comparing the result checks the order of the notices as well as their
// presence.
std::vector<NoticeKey> keys_of(const std::vector<NoticeItem>& items) {
    std::vector<NoticeKey> keys;
    for (const NoticeItem& item : items) {
        keys.push_back(item.key);
    }
    return keys;
}

std::vector<NoticeKey> keys_of(const std::vector<NoticeView>& views) {
    std::vector<NoticeKey> keys;
    for (const NoticeView& view : views) {
        keys.push_back(view.key);
    }
    return keys;
}

// Returns null when no entry has the key. The pointer leads into the motion state's own list,
// which sync and tick may change, so fetch it again after either call. The list must exist, which
// the callers ensure by syncing first.
const NoticeEntry* entry_of(const MotionState& motion, const NoticeKey& key) {
    for (const NoticeEntry& entry : *motion.notices) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

TEST(NoticeItems, EachPageListsItsNoticesInOrder) {
    qm::core::CoreState core;
    // The positions differ from the library order on purpose: the failed effects must come out as
    // early (2), baby1 (3), late (5), although late stands first in the library.
    sign_in(core, {effect("late", 5), effect("early", 2), effect("fine", 1),
                   effect("baby1", 3, false, "baby")});
    // sign_in marks the streaming setup as done, which would hide the GoLive notice expected at
    // the top.
    core.settings.streaming.setup = qm::domain::StreamSetup::None;
    core.main_output_lost = true;
    core.preview_output_lost = true;
    core.no_mic_signal = true;
    // Input is named first here, yet the main output notices come before the microphone one. The
    // missing Preview role adds no key of its own beside the lost preview output.
    core.missing_device_roles = {DeviceRole::Input, DeviceRole::Main, DeviceRole::Preview};
    core.lanes["late"].state = qm::core::LaneState::Failed;
    core.lanes["early"].state = qm::core::LaneState::Failed;
    // A lane that is Ready gives no notice, so fine is absent from the expected list despite
    // having the lowest position.
    core.lanes["fine"].state = qm::core::LaneState::Ready;
    // This failure is reported through the worker status and not through the lane state, and it
    // must still yield an EffectFailed notice.
    core.lanes["baby1"].worker = qm::domain::LaneWorkerStatus{.run_state = 4};
    // Editing the effect of type baby is what puts BabyTips at the end of the list.
    core.editing = draft("baby1");

    const std::vector<NoticeItem> items = notice_items(core);
    EXPECT_EQ(
        keys_of(items),
        (std::vector<NoticeKey>{
            notice_key::GoLive{}, kMainLost, effects_key(device_notice::MainOutputMissing{}),
            kMicMissing, kPreviewLost,
            effects_key(device_notice::NoMicSignal{.link = qm::core::mic_privacy_settings_url}),
            effects_key(device_notice::EffectFailed{.effect_id = "early"}),
            effects_key(device_notice::EffectFailed{.effect_id = "baby1"}),
            effects_key(device_notice::EffectFailed{.effect_id = "late"}),
            notice_key::BabyTips{}}));
    // Index 6 is the first failed effect, after GoLive, four device notices and the missing
    // signal. Its key holds just the id, while the content carries the whole record.
    EXPECT_EQ(items[6].content,
              NoticeContent(notice_content::Effect{.record = effect("early", 2)}));

    // A failed lane of an effect no longer in the library has no notice; signed out there is no
    // invitation to go live.
    core.auth = qm::core::auth::SignedOut{};
    // The lanes of early and baby1 still count as failed, but their effects are gone from the
    // library, so only late remains.
    core.library = {effect("late", 5)};
    core.editing.reset();
    core.main_output_lost = core.preview_output_lost = core.no_mic_signal = false;
    core.missing_device_roles.clear();
    EXPECT_EQ(
        keys_of(notice_items(core)),
        (std::vector<NoticeKey>{effects_key(device_notice::EffectFailed{.effect_id = "late"})}));

    // The lane of late is still failed here, yet the list holds a single notice: effect failures
    // stay off this page.
    core.page = qm::core::Page::GoLiveWithObs;
    core.obs_setup = qm::core::obs_status::Failed{
        .error = qm::obs::setup_error::Refused{.request = "CreateInput"}};
    const std::vector<NoticeItem> obs = notice_items(core);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].key, NoticeKey(notice_key::ObsFailed{}));
    EXPECT_EQ(obs[0].content, NoticeContent(notice_content::ObsStatus{.status = core.obs_setup}));
    core.obs_setup = qm::core::obs_status::Running{};
    EXPECT_TRUE(notice_items(core).empty());
    core.obs_setup = qm::core::obs_status::Done{};
    core.guide_app = qm::core::ObsGuideApp::StreamlabsDesktop;
    EXPECT_TRUE(notice_items(core).empty());

    // The lane of late and the OBS status are left as they were, so an empty list shows that these
    // pages ignore both.
    for (const auto page : {qm::core::Page::Help, qm::core::Page::Settings,
                            qm::core::Page::StreamOverlay, qm::core::Page::TwitchExtension}) {
        core.page = page;
        EXPECT_TRUE(notice_items(core).empty());
    }

    // The extension page reports a failed install while the last activation answer failed; no
    // other page shows it.
    core.extension_activation_failure = qm::core::RequestFailure{.status = 403};
    core.page = qm::core::Page::TwitchExtension;
    EXPECT_EQ(keys_of(notice_items(core)),
              (std::vector<NoticeKey>{notice_key::ExtensionInstallFailed{}}));
    core.page = qm::core::Page::Settings;
    EXPECT_TRUE(notice_items(core).empty());
}

TEST(NoticeMotion, TheFirstSyncShowsItsNoticesAtRest) {
    qm::core::CoreState core;
    sign_in(core);
    core.main_output_lost = true;
    core.missing_device_roles = {DeviceRole::Input};
    MotionState motion;
    motion.sync(core);
    // One notice for the lost main output and one for the missing microphone.
    ASSERT_EQ(motion.notices->size(), 2u);
    for (const NoticeEntry& entry : *motion.notices) {
        EXPECT_EQ(entry.spring.position, 1.0f);
        EXPECT_FALSE(entry.leaving || entry.resizing);
    }
    EXPECT_FALSE(motion.is_animating());
}

// A notice pops in, collapses where it stood, grows back when it returns, and is removed on the
// tick its collapse settles.
TEST(NoticeMotion, ANoticePopsInCollapsesInPlaceAndGrowsBack) {
    qm::core::CoreState core;
    sign_in(core);
    // The two lost outputs stand on either side of the microphone notice in the list order, which
    // makes a wrong place visible when it appears or collapses.
    core.main_output_lost = true;
    core.preview_output_lost = true;
    MotionState motion;
    motion.sync(core);

    core.missing_device_roles = {DeviceRole::Input};
    motion.sync(core);
    const NoticeEntry* mic = entry_of(motion, kMicMissing);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->spring.position, 0.0f);
    std::vector<NoticeView> views = animate_notice_entries(motion, core);
    ASSERT_EQ(keys_of(views), (std::vector<NoticeKey>{kMainLost, kMicMissing, kPreviewLost}));
    // A new notice takes its full room at once and only its scale grows, from 0.92 at spring
    // position 0 to 1 at position 1.
    EXPECT_EQ(views[1].reveal, 1.0f);
    EXPECT_FLOAT_EQ(views[1].scale, 0.92f);
    Instant now = run_until_idle(motion, at_ms(0));
    EXPECT_EQ(animate_notice_entries(motion, core)[1].scale, 1.0f);

    // The microphone returns: the notice collapses after the one that preceded it.
    core.missing_device_roles.clear();
    motion.sync(core);
    mic = entry_of(motion, kMicMissing);
    ASSERT_NE(mic, nullptr);
    // While resizing is set, reveal follows the spring position, so the notice gives up its room
    // as it collapses.
    EXPECT_TRUE(mic->leaving && mic->resizing);
    EXPECT_EQ(mic->spring.target, 0.0f);
    views = animate_notice_entries(motion, core);
    ASSERT_EQ(keys_of(views), (std::vector<NoticeKey>{kMainLost, kMicMissing, kPreviewLost}));
    EXPECT_TRUE(views[1].leaving);
    // No tick has run since the collapse began, so the notice still has its full size.
    EXPECT_EQ(views[1].reveal, 1.0f);

    // The first of the three ticks starts the spring's clock, the other two move it by 32 ms in
    // total.
    motion.tick(now += kFrame);
    motion.tick(now += kFrame);
    motion.tick(now += kFrame);
    const float partway = entry_of(motion, kMicMissing)->spring.position;
    ASSERT_LT(partway, 1.0f);
    EXPECT_EQ(animate_notice_entries(motion, core)[1].reveal, partway);

    // Missing again before the collapse ends: the same entry turns back from its size.
    core.missing_device_roles = {DeviceRole::Input};
    motion.sync(core);
    mic = entry_of(motion, kMicMissing);
    EXPECT_FALSE(mic->leaving);
    // resizing stays set although the notice is no longer leaving. Otherwise it would be treated
    // like a new one, whose reveal is 1, and would jump from its partial size to full.
    EXPECT_TRUE(mic->resizing);
    EXPECT_EQ(mic->spring.position, partway);
    EXPECT_EQ(mic->spring.target, 1.0f);
    EXPECT_EQ(animate_notice_entries(motion, core)[1].reveal, partway);
    now = run_until_idle(motion, now);
    EXPECT_FALSE(entry_of(motion, kMicMissing)->resizing);

    // Gone for good: removed on the tick its spring settles.
    core.missing_device_roles.clear();
    motion.sync(core);
    motion.tick(now += kFrame);
    while (entry_of(motion, kMicMissing) != nullptr) {
        // Advances a copy of the spring to the instant the motion state is about to get, which
        // predicts whether this tick settles it.
        SpringValue next = entry_of(motion, kMicMissing)->spring;
        now += kFrame;
        next.advance(now);
        motion.tick(now);
        // The entry must vanish on exactly the predicted tick: not a frame early, and not a frame
        // late with a collapsed notice still listed.
        EXPECT_EQ(entry_of(motion, kMicMissing) == nullptr, next.is_settled());
        // Ends the loop with a failure if the notice never goes away.
        ASSERT_LT(now, at_ms(10'000));
    }
    EXPECT_EQ(keys_of(animate_notice_entries(motion, core)),
              (std::vector<NoticeKey>{kMainLost, kPreviewLost}));
    EXPECT_FALSE(motion.is_animating());
}

// Situations in which notices change without animation: the new ones show at rest, vanished
// ones drop at once.
TEST(NoticeMotion, PageChangesSignedOutAndReduceMotionShowNoticesAtOnce) {
    enum class Change { Page, SignedOut, ReduceMotion, GuideApp };
    struct Case {
        const char* name;
        Change change;
    };
    for (const Case c :
         {Case{"page", Change::Page}, Case{"signed out", Change::SignedOut},
          Case{"reduce motion", Change::ReduceMotion}, Case{"guide app", Change::GuideApp}}) {
        SCOPED_TRACE(c.name);
        qm::core::CoreState core;
        sign_in(core);
        core.missing_device_roles = {DeviceRole::Input};
        // Gives the OBS page a finished setup, for the row that moves to that page and the row
        // that starts on it.
        core.obs_setup = qm::core::obs_status::Done{};
        // This row has to be on the OBS page before the first sync, so that the guide app is the
        // only thing that changes between the two syncs.
        if (c.change == Change::GuideApp) {
            core.page = qm::core::Page::GoLiveWithObs;
            core.guide_app = qm::core::ObsGuideApp::StreamlabsDesktop;
        }
        MotionState motion;
        motion.sync(core);

        switch (c.change) {
            case Change::Page:
                core.page = qm::core::Page::GoLiveWithObs;
                break;
            case Change::SignedOut:
                core.auth = qm::core::auth::SignedOut{};
                // Swaps one notice for another, lost output in and missing microphone out, which
                // would start a pop and a collapse on a signed-in page with motion enabled.
                core.main_output_lost = true;
                core.missing_device_roles.clear();
                break;
            case Change::ReduceMotion:
                core.settings.reduce_motion = true;
                core.main_output_lost = true;
                core.missing_device_roles.clear();
                break;
            case Change::GuideApp:
                core.guide_app = qm::core::ObsGuideApp::ObsStudio;
                break;
        }
        motion.sync(core);
        for (const NoticeEntry& entry : *motion.notices) {
            EXPECT_EQ(entry.spring.position, 1.0f);
            EXPECT_FALSE(entry.leaving || entry.resizing);
        }
        // Comparing the views with the plain list also catches a vanished notice that is still
        // being shown, which the entry checks above would not name.
        EXPECT_EQ(keys_of(animate_notice_entries(motion, core)), keys_of(notice_items(core)));
        EXPECT_FALSE(motion.is_animating());
    }
}

TEST(NoticeMotion, TurningReduceMotionOnEndsEveryNoticeAnimation) {
    qm::core::CoreState core;
    sign_in(core);
    core.missing_device_roles = {DeviceRole::Input};
    MotionState motion;
    motion.sync(core);
    // Replacing the missing role changes the key, so this is one notice leaving and another
    // arriving, not one notice being updated.
    core.missing_device_roles = {DeviceRole::Main};
    motion.sync(core);  // MainOutputMissing pops in, MicrophoneMissing collapses
    ASSERT_EQ(motion.notices->size(), 2u);

    core.settings.reduce_motion = true;
    motion.sync(core);
    // The sync alone removes the collapsing entry and lands the arriving one on 1; no tick is
    // needed.
    ASSERT_EQ(motion.notices->size(), 1u);
    EXPECT_EQ(motion.notices->front().key,
              NoticeKey(effects_key(device_notice::MainOutputMissing{})));
    EXPECT_EQ(motion.notices->front().spring.position, 1.0f);
    EXPECT_FALSE(motion.is_animating());
}

}  // namespace
