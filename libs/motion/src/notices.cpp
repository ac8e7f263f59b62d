// Animated notices: the page's notices as a keyed list, diffed against the previous sync. A new
// key pops in, a vanished key collapses where it stood (after the notices that preceded it), and
// a key that returns while collapsing grows back from its current size.
#include <algorithm>
#include <cstdint>

#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/motion/notices.hpp>

#include "core_reads.hpp"
#include "steps.hpp"

namespace qm::motion {

using ui::motion::SPRING_STANDARD;

namespace {

// An entry at full size that is neither leaving nor resizing, for notices that appear without a
// pop.
NoticeEntry settled_entry(const NoticeItem& item) {
    return NoticeEntry{.content = item.content,
                       .key = item.key,
                       .spring = MotionState::settled_spring(SPRING_STANDARD)};
}

NoticeContent obs_content(const core::ObsSetupStatus& status) {
    return notice_content::ObsStatus{.status = status};
}

// The order of the pushes is the order on the page: the go-live hint, the device and effect
// problems, then the tips for the effect being edited.
void add_effects_page(std::vector<NoticeItem>& items, const core::CoreState& core) {
    if (core.signed_in() && core.settings.streaming.setup == domain::StreamSetup::None) {
        items.push_back({.key = notice_key::GoLive{}, .content = notice_content::None{}});
    }
    for (DeviceNotice& notice : detail::effects_with_lane_problems(core)) {
        NoticeContent content = notice_content::None{};
        // lane points into notice, so it has to be used before notice is moved into the key below.
        if (const auto* lane = std::get_if<device_notice::EffectFailed>(&notice)) {
            const api::VoiceEffectDto* record = detail::find_record(core, lane->effect_id);
            // The record is copied into the content, so a collapsing notice can still be drawn
            // after its effect has left the library.
            content =
                notice_content::Effect{.record = record ? std::optional(*record) : std::nullopt};
        }
        items.push_back({.key = notice_key::Effects{.notice = std::move(notice)},
                         .content = std::move(content)});
    }
    if (core.editing) {
        const api::VoiceEffectDto* record = detail::find_record(core, core.editing->id);
        if (record && record->type == "baby") {
            items.push_back({.key = notice_key::BabyTips{}, .content = notice_content::None{}});
        }
    }
}

void add_obs_page(std::vector<NoticeItem>& items, const core::CoreState& core) {
    // sync_notices derives its obs_flag from the same guide app test; the two must stay in step,
    // or a switch of guide app would animate.
    if (core.guide_app != core::ObsGuideApp::ObsStudio) {
        return;
    }
    // Each of the three statuses has its own key, so going from Done to Muted is one notice
    // leaving and another entering. Other statuses show no notice.
    if (std::holds_alternative<core::obs_status::Done>(core.obs_setup)) {
        items.push_back({.key = notice_key::ObsDone{}, .content = obs_content(core.obs_setup)});
    } else if (std::holds_alternative<core::obs_status::Muted>(core.obs_setup)) {
        items.push_back({.key = notice_key::ObsMuted{}, .content = obs_content(core.obs_setup)});
    } else if (std::holds_alternative<core::obs_status::Failed>(core.obs_setup)) {
        items.push_back({.key = notice_key::ObsFailed{}, .content = obs_content(core.obs_setup)});
    }
}

}  // namespace

std::vector<NoticeItem> notice_items(const core::CoreState& core) {
    std::vector<NoticeItem> items;
    switch (core.page) {
        case core::Page::Effects:
            add_effects_page(items, core);
            break;
        case core::Page::TwitchExtension:
            if (detail::extension_install_failed(core)) {
                items.push_back({.key = notice_key::ExtensionInstallFailed{},
                                 .content = notice_content::None{}});
            }
            break;
        case core::Page::GoLiveWithObs:
            add_obs_page(items, core);
            break;
        case core::Page::StreamOverlay:
        case core::Page::Help:
        case core::Page::Settings:
            break;
    }
    return items;
}

NoticeView notice_view(const NoticeEntry& entry) {
    // The spring can overshoot 1; the clamp keeps a notice from growing past its full size.
    const float p = std::clamp(entry.spring.position, 0.0f, 1.0f);
    NoticeView view{.content = entry.content, .key = entry.key, .leaving = entry.leaving};
    // A collapsing or regrowing notice changes its real size: at p = 0.5 both scale and reveal are
    // 0.5. A notice popping in takes its full room at once and only scales from 0.92 to 1, so p =
    // 0.5 gives 0.96.
    if (entry.leaving || entry.resizing) {
        view.scale = p;
        view.reveal = p;
    } else {
        view.scale = 0.92f + 0.08f * p;
        view.reveal = 1.0f;
    }
    return view;
}

// Joins the core's current notices with the springs of the last sync, changing neither. A notice
// the springs do not know yet is shown with the view's default scale and reveal.
std::vector<NoticeView> animate_notice_entries(const MotionState& motion,
                                               const core::CoreState& core) {
    static const std::vector<NoticeEntry> kNone;
    const std::vector<NoticeEntry>& entries = motion.notices ? *motion.notices : kNone;

    std::vector<NoticeView> views;
    for (NoticeItem& item : notice_items(core)) {
        // A leaving entry does not count: a notice that is back in the core but not yet synced is
        // drawn as present, not as collapsing. The loop below finds its key among the views and
        // adds no second copy.
        const auto entry = std::ranges::find_if(
            entries, [&](const NoticeEntry& e) { return !e.leaving && e.key == item.key; });
        if (entry != entries.end()) {
            views.push_back(notice_view(*entry));
        } else {
            views.push_back(
                NoticeView{.content = std::move(item.content), .key = std::move(item.key)});
        }
    }

    // cursor is the place just after the last entry that was found or inserted. With entries A, B,
    // C, where B is leaving, and views A, C, it is 1 after A, so B goes back between them.
    std::size_t cursor = 0;
    for (const NoticeEntry& entry : entries) {
        const auto shown = std::ranges::find(views, entry.key, &NoticeView::key);
        if (shown != views.end()) {
            // An entry that is neither shown nor leaving vanished after the last sync. It is not
            // drawn until sync_notices marks it as leaving.
            cursor = static_cast<std::size_t>(shown - views.begin()) + 1;
        } else if (entry.leaving) {
            views.insert(views.begin() + static_cast<std::ptrdiff_t>(cursor), notice_view(entry));
            ++cursor;
        }
    }
    return views;
}

namespace detail {

void sync_notices(MotionState& motion, const core::CoreState& core) {
    std::vector<NoticeItem> items = notice_items(core);
    const auto page = static_cast<std::uint8_t>(core.page);
    const std::uint8_t obs_flag =
        core.page == core::Page::GoLiveWithObs && core.guide_app == core::ObsGuideApp::ObsStudio
            ? 1
            : 0;
    // A page change, another guide app or a signed-out state shows the new notices at once.
    const bool same_view = motion.notice_obs_flag == MotionState::kNoticeNotSynced ||
                           (page == motion.notice_page && obs_flag == motion.notice_obs_flag);
    // same_view is worked out from the stored page and flag, so both may only be overwritten after
    // it.
    const bool animate = core.signed_in() && same_view && !motion.reduce_motion;
    motion.notice_page = page;
    motion.notice_obs_flag = obs_flag;

    // The first list is the starting point for later comparisons and appears at rest.
    if (!motion.notices) {
        std::vector<NoticeEntry> first;
        first.reserve(items.size());
        for (const NoticeItem& item : items) {
            first.push_back(settled_entry(item));
        }
        motion.notices = std::move(first);
        return;
    }

    std::vector<NoticeEntry>& old = *motion.notices;
    std::vector<NoticeEntry> fresh;
    fresh.reserve(items.size());
    for (NoticeItem& item : items) {
        // The old list also holds collapsing entries, which is how a returning notice is
        // recognised.
        const auto before = std::ranges::find(old, item.key, &NoticeEntry::key);
        if (!animate) {
            fresh.push_back(settled_entry(item));
        } else if (before == old.end()) {
            fresh.push_back(
                NoticeEntry{.content = std::move(item.content),
                            .key = std::move(item.key),
                            .spring = SpringValue::from_to(SPRING_STANDARD, 0.0f, 1.0f)});
        } else if (before->leaving) {
            // The spring goes on from where it is, and resizing is carried over with it. Clearing
            // resizing at p = 0.4 would make the notice jump from a scale of 0.4 to 0.952.
            SpringValue spring = before->spring;
            spring.target = 1.0f;
            if (spring.snap) {
                jump_to_target(spring);
            }
            fresh.push_back(NoticeEntry{.content = std::move(item.content),
                                        .key = std::move(item.key),
                                        .spring = spring,
                                        .leaving = false,
                                        .resizing = before->resizing});
        } else {
            // The content is refreshed while the spring carries on, so repeated syncs do not
            // restart a pop.
            fresh.push_back(NoticeEntry{.content = std::move(item.content),
                                        .key = std::move(item.key),
                                        .spring = before->spring,
                                        .leaving = before->leaving,
                                        .resizing = before->resizing});
        }
    }

    // Without animation the old entries are simply not carried over, including those in the middle
    // of collapsing.
    if (animate) {
        std::size_t cursor = 0;
        for (NoticeEntry& entry : old) {
            // The search goes through fresh because the keys in items have been moved away by now.
            const auto kept = std::ranges::find(fresh, entry.key, &NoticeEntry::key);
            if (kept != fresh.end()) {
                cursor = static_cast<std::size_t>(kept - fresh.begin()) + 1;
                continue;
            }
            // An entry already leaving keeps its spring; restarting it on each sync would hold the
            // notice at full size.
            if (!entry.leaving) {
                entry.spring = SpringValue::from_to(SPRING_STANDARD, 1.0f, 0.0f);
                entry.leaving = true;
                entry.resizing = true;
            }
            // The place is kept as an index because inserting invalidates iterators. Stepping past
            // the inserted entry keeps neighbouring collapsing notices in their old order.
            fresh.insert(fresh.begin() + static_cast<std::ptrdiff_t>(cursor), std::move(entry));
            ++cursor;
        }
    }
    motion.notices = std::move(fresh);
}

// Advances the springs, then removes the collapsed notices, then ends the resizing of those that
// have grown back.
void tick_notices(MotionState& motion, Instant now) {
    if (!motion.notices) {
        return;
    }
    for (NoticeEntry& entry : *motion.notices) {
        entry.spring.advance(now);
    }
    std::erase_if(*motion.notices, [](const NoticeEntry& entry) {
        return entry.leaving && entry.spring.is_settled();
    });
    for (NoticeEntry& entry : *motion.notices) {
        if (entry.spring.is_settled()) {
            // At rest on 1 both formulas in notice_view give a scale and reveal of 1, so clearing
            // the flag causes no visible jump.
            entry.resizing = false;
        }
    }
}

}  // namespace detail

}  // namespace qm::motion
