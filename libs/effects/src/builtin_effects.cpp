/*
 * Builds the registry that holds a factory for each built-in effect. The only function here starts
 * from an empty registry, hands it one newly made factory after another and returns it by value.
 * The registry owns the factories from then on and looks them up by id when an effect is created.
 * No effect is constructed here.
 */
#include <memory>

#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/effects/builtin_factory.hpp>
#include <quillmarsh/effects/effect_registry.hpp>

#include "censor.hpp"
#include "crunch.hpp"
#include "giant.hpp"
#include "intergalactic.hpp"
#include "pitch/pitch_effect.hpp"
#include "pitch_snap.hpp"
#include "radio/radio_factory.hpp"
#include "robot.hpp"
#include "room.hpp"
#include "tremolo.hpp"
#include "underwater.hpp"
#include "vintage.hpp"
#include "wobble.hpp"

namespace qm::effects {

using Kind = domain::EffectId::Kind;

// Registration appends while the ids differ, so the order of these calls becomes the registry's
// order. A second factory with an id already present would take over the earlier one's place
// instead of adding an entry.
EffectRegistry EffectRegistry::with_builtin_effects() {
    EffectRegistry registry;
    // The fixed factory order: high-pitch, low-pitch, censor, crunch, intergalactic, tremolo,
    // vintage, wobble, baby, giant, robot, radio, underwater, pitch-snap, room.
    registry.register_factory(std::make_unique<HighPitchFactory>());
    registry.register_factory(std::make_unique<LowPitchFactory>());
    // The kind and the effect class are given side by side, so the two have to be changed
    // together.
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Censor, CensorEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Crunch, CrunchEffect>>());
    registry.register_factory(
        std::make_unique<BuiltinFactory<Kind::Intergalactic, IntergalacticEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Tremolo, TremoloEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Vintage, VintageEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Wobble, WobbleEffect>>());
    registry.register_factory(std::make_unique<BabyFactory>(BabyFactory::kHostSettings));
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Giant, GiantEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Robot, RobotEffect>>());
    registry.register_factory(std::make_unique<RadioFactory>());
    registry.register_factory(
        std::make_unique<BuiltinFactory<Kind::Underwater, UnderwaterEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::PitchSnap, PitchSnapEffect>>());
    registry.register_factory(std::make_unique<BuiltinFactory<Kind::Room, RoomEffect>>());
    return registry;
}

}  // namespace qm::effects
