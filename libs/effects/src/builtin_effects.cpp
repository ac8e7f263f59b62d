#include <memory>

#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/effects/builtin_factory.hpp>
#include <quillmarsh/effects/censor.hpp>
#include <quillmarsh/effects/crunch.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/effects/giant.hpp>
#include <quillmarsh/effects/intergalactic.hpp>
#include <quillmarsh/effects/pitch/pitch_effect.hpp>
#include <quillmarsh/effects/pitch_snap.hpp>
#include <quillmarsh/effects/radio/radio_factory.hpp>
#include <quillmarsh/effects/robot.hpp>
#include <quillmarsh/effects/room.hpp>
#include <quillmarsh/effects/tremolo.hpp>
#include <quillmarsh/effects/underwater.hpp>
#include <quillmarsh/effects/vintage.hpp>
#include <quillmarsh/effects/wobble.hpp>

namespace qm::effects {

using Kind = domain::EffectId::Kind;

EffectRegistry EffectRegistry::with_builtin_effects() {
    EffectRegistry registry;
    // The fixed factory order: high-pitch, low-pitch, censor, crunch, intergalactic, tremolo,
    // vintage, wobble, baby, giant, robot, radio, underwater, pitch-snap, room.
    registry.register_factory(std::make_unique<HighPitchFactory>());
    registry.register_factory(std::make_unique<LowPitchFactory>());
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
