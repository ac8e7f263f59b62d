#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/obs_setup.hpp>
#include <quillmarsh/ui/core/spring.hpp>

// The notices of the pages as a keyed list: new notices pop in, vanished ones collapse where they
// stood.
//
//     motion.sync(core);                                   // after every handled message
//     for (const NoticeView& v : animate_notice_entries(motion, core)) {
//         draw(v.key, v.content, /*fraction=*/v.reveal, /*scale=*/v.scale);
//     }
namespace qm::motion {

struct MotionState;

// The device and lane notices of the Effects page, in the order the page lists them. The core's
// notice model owns this type; its view models do not offer it yet, so it is spelt here the way
// the core names it, and becomes the core's own once they do.
namespace device_notice {

struct MainOutputLost {
    friend bool operator==(const MainOutputLost&, const MainOutputLost&) = default;
};
struct MainOutputMissing {
    friend bool operator==(const MainOutputMissing&, const MainOutputMissing&) = default;
};
struct MicrophoneMissing {
    friend bool operator==(const MicrophoneMissing&, const MicrophoneMissing&) = default;
};
struct PreviewOutputLost {
    friend bool operator==(const PreviewOutputLost&, const PreviewOutputLost&) = default;
};
// Carries the link that opens the system's microphone privacy settings.
struct NoMicSignal {
    std::string_view link;
    friend bool operator==(const NoMicSignal&, const NoMicSignal&) = default;
};
// The effect's engine lane could not be built, produced invalid audio, or its worker failed.
struct EffectFailed {
    std::string effect_id;
    friend bool operator==(const EffectFailed&, const EffectFailed&) = default;
};

}  // namespace device_notice

using DeviceNotice =
    std::variant<device_notice::MainOutputLost, device_notice::MainOutputMissing,
                 device_notice::MicrophoneMissing, device_notice::PreviewOutputLost,
                 device_notice::NoMicSignal, device_notice::EffectFailed>;

// The identity of a notice: two notices are the same when their keys are equal.
namespace notice_key {

struct GoLive {
    friend bool operator==(const GoLive&, const GoLive&) = default;
};
struct Effects {
    DeviceNotice notice;
    friend bool operator==(const Effects&, const Effects&) = default;
};
struct ObsDone {
    friend bool operator==(const ObsDone&, const ObsDone&) = default;
};
struct ObsMuted {
    friend bool operator==(const ObsMuted&, const ObsMuted&) = default;
};
struct ObsFailed {
    friend bool operator==(const ObsFailed&, const ObsFailed&) = default;
};
struct ExtensionInstallFailed {
    friend bool operator==(const ExtensionInstallFailed&, const ExtensionInstallFailed&) = default;
};
struct BabyTips {
    friend bool operator==(const BabyTips&, const BabyTips&) = default;
};

}  // namespace notice_key

using NoticeKey =
    std::variant<notice_key::GoLive, notice_key::Effects, notice_key::ObsDone, notice_key::ObsMuted,
                 notice_key::ObsFailed, notice_key::ExtensionInstallFailed, notice_key::BabyTips>;

// What a view needs besides the key.
namespace notice_content {

struct None {
    friend bool operator==(const None&, const None&) = default;
};
// The failed effect's library record (for EffectFailed); none when the library no longer holds it.
struct Effect {
    std::optional<api::VoiceEffectDto> record;
    friend bool operator==(const Effect&, const Effect&) = default;
};
struct ObsStatus {
    core::ObsSetupStatus status;
    friend bool operator==(const ObsStatus&, const ObsStatus&) = default;
};

}  // namespace notice_content

using NoticeContent =
    std::variant<notice_content::None, notice_content::Effect, notice_content::ObsStatus>;

struct NoticeItem {
    NoticeKey key;
    NoticeContent content;
    friend bool operator==(const NoticeItem&, const NoticeItem&) = default;
};

// One animated notice of the motion state.
struct NoticeEntry {
    NoticeContent content;
    NoticeKey key;
    ui::motion::SpringValue spring;
    bool leaving = false;   // the notice vanished and collapses
    bool resizing = false;  // its size follows the spring (collapsing or growing back)
};

// One notice as a view draws it: `reveal` is the fraction of its size shown.
struct NoticeView {
    NoticeContent content;
    NoticeKey key;
    float scale = 1.0f;
    float reveal = 1.0f;
    bool leaving = false;
    friend bool operator==(const NoticeView&, const NoticeView&) = default;
};

// The notices the core's state asks for on its current page, in the page's order.
std::vector<NoticeItem> notice_items(const core::CoreState& core);

// A new notice keeps its full size and grows from 92 % of its scale; a collapsing or re-expanding
// one follows its spring in size and scale. The spring's overshoot never shows.
NoticeView notice_view(const NoticeEntry& entry);

// The current notices in the page's order with the collapsing ones where they stood.
std::vector<NoticeView> animate_notice_entries(const MotionState& motion,
                                               const core::CoreState& core);

}  // namespace qm::motion
