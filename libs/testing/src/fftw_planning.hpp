#pragma once

#include <mutex>

namespace qm::testing {

// FFTW's planner is not thread-safe: every plan of this library is made and destroyed under
// this one lock.
//   std::lock_guard lock(fftw_planning());
inline std::mutex& fftw_planning() {
    static std::mutex planning;
    return planning;
}

}  // namespace qm::testing
