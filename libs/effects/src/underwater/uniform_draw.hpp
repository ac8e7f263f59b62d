#pragma once

#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::effects {

// One uniform draw in [0, 1) from the top 24 bits of the generator's next state (exact in
// double precision); every random decision of the underwater effect is one such draw.
inline double uniform_draw(dsp::XorShift32& rng) noexcept {
    return static_cast<double>(rng.next_u32() >> 8) * 0x1.0p-24;
}

}  // namespace qm::effects
