#pragma once

#include <mutex>

namespace qm::dsp::detail {

// FFTW's planner (plan creation and destruction, in every precision) is not thread-safe: every
// FFTW plan of the process is made and destroyed while holding this one lock.
std::mutex& fftw_planner_lock() noexcept;

}  // namespace qm::dsp::detail
