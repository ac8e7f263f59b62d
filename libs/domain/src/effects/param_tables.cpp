// The catalogue's lookups over the parameter lists of param_tables.hpp.

#include <quillmarsh/domain/param_tables.hpp>

#include "catalogue.hpp"

namespace qm::domain::catalogue {
namespace {

using Kind = EffectId::Kind;

// The list length N is a template argument here only, so lists of different lengths all end up in
// the one record type that kInfos can hold.
template <class E, std::size_t N>
constexpr EffectInfo info(Kind kind, const ParamList<E, N>& list) {
    return EffectInfo{texts(kind).name, texts(kind).blurb, list.specs, list.defaults};
}

// The catalogue records of Baby to Room, in tag order.
constexpr EffectInfo kInfos[] = {
    info(Kind::Baby, kBabyParams),
    info(Kind::Giant, kGiantParams),
    info(Kind::Robot, kRobotParams),
    info(Kind::Radio, kRadioParams),
    info(Kind::Underwater, kUnderwaterParams),
    info(Kind::PitchSnap, kPitchSnapParams),
    info(Kind::Room, kRoomParams),
};

}  // namespace

// Kinds with their own struct have no catalogue record and name their list directly. The default
// branch dereferences info_of, so only Baby to Room may reach it; a new kind outside that span
// needs its own case.
std::span<const ParamSpec> specs_of(Kind kind) noexcept {
    switch (kind) {
        case Kind::HighPitch:
            return kHighPitchParams.specs;
        case Kind::LowPitch:
            return kLowPitchParams.specs;
        case Kind::Tremolo:
            return kTremoloParams.specs;
        case Kind::Censor:
            return kCensorParams.specs;
        case Kind::Intergalactic:
            return kIntergalacticParams.specs;
        case Kind::Crunch:
            return kCrunchParams.specs;
        case Kind::Wobble:
            return kWobbleParams.specs;
        case Kind::Vintage:
            return kVintageParams.specs;
        case Kind::Custom:
            return {};
        default:
            return info_of(kind)->params;
    }
}

// The span is checked by enumerator order, so a kind that gets a record must lie between Baby and
// Room.
const EffectInfo* info_of(Kind kind) noexcept {
    if (kind < Kind::Baby || kind > Kind::Room) {
        return nullptr;
    }
    // The distance from Baby is the index: Baby gives 0 and Room must give 6, the last of the
    // seven records. Reordering the enumerators without kInfos would return another kind's record.
    return &kInfos[static_cast<std::size_t>(kind) - static_cast<std::size_t>(Kind::Baby)];
}

}  // namespace qm::domain::catalogue
