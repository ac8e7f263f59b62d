#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define QM_HAS_MXCSR 1
#else
#define QM_HAS_MXCSR 0
#endif

namespace qm {

// Sets flush-to-zero (MXCSR bit 15) and denormals-are-zero (bit 6) for the current scope and
// restores the previous control word when the scope ends, also by an exception. Denormal numbers
// in recursive filters would otherwise cost hundreds of cycles per operation on the audio thread.
// Where the processor has no MXCSR the guard does nothing.
class FlushToZeroScope {
  public:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

    FlushToZeroScope() noexcept {
#if QM_HAS_MXCSR
        previous_ = _mm_getcsr();
        _mm_setcsr(previous_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~FlushToZeroScope() {
#if QM_HAS_MXCSR
        _mm_setcsr(previous_);
#endif
    }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

    // The control word in force before this scope.
    unsigned previous() const noexcept {
        return previous_;
    }

  private:
    unsigned previous_ = 0;
};

}  // namespace qm
