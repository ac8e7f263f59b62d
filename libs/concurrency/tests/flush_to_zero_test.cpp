/*
 * Checks that the scope sets both bits of the control register while it lives and puts back what
 * it found, also when scopes nest or an exception unwinds them.
 */
#include <cfloat>
#include <stdexcept>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/flush_to_zero.hpp>

namespace {

#if QM_HAS_MXCSR
constexpr unsigned kBoth =
    qm::FlushToZeroScope::kFlushToZero | qm::FlushToZeroScope::kDenormalsAreZero;

// Through a volatile so the compiler cannot fold the product at build time.
float halve(float value) {
    volatile float held = value;
    return held * 0.5f;
}

TEST(FlushToZeroScope, SetsBothBitsAndRestoresTheControlWord) {
    const unsigned original = _mm_getcsr();
    ASSERT_EQ(original & kBoth, 0u) << "the test expects the usual default of both bits clear";
    {
        qm::FlushToZeroScope scope;
        EXPECT_EQ(_mm_getcsr() & kBoth, kBoth);
        EXPECT_EQ(scope.previous(), original);
        // FLT_MIN is the smallest normal float, so its half exists only as a denormal: zero in the
        // scope, above zero after it.
        EXPECT_EQ(halve(FLT_MIN), 0.0f);  // a denormal result is flushed
    }
    EXPECT_EQ(_mm_getcsr(), original);
    EXPECT_GT(halve(FLT_MIN), 0.0f);
}

TEST(FlushToZeroScope, NestedScopesAndExceptionsRestoreWhatWasThere) {
    const unsigned original = _mm_getcsr();
    try {
        qm::FlushToZeroScope outer;
        {
            qm::FlushToZeroScope inner;
            // The inner scope starts with both bits already set, so its end must restore them, not
            // clear them.
            EXPECT_EQ(inner.previous() & kBoth, kBoth);
        }
        EXPECT_EQ(_mm_getcsr() & kBoth, kBoth);
        throw std::runtime_error("leave early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(_mm_getcsr(), original);
}
#endif

}  // namespace
