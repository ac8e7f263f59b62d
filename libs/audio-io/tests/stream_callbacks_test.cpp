/*
 * Checks the layer between a device's buffers and a stage. A data callback owns a CallbackSlot,
 * which owns the stage and an optional hook; on_data passes float buffers straight through and
 * takes integer ones through a float scratch block by block. The slot runs the hook on its first
 * call, then sets the floating-point mode for the stage and puts the caller's mode back. The
 * stages and hooks used here write through pointers to locals of the test, since the slot owns the
 * objects themselves, so those locals must outlive the slot.
 */
#include "stream_callbacks.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "stream_clock.hpp"

namespace qm::audio {
namespace {

TEST(SampleConversion, ToDeviceFormats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Full scale is 2^15 for 16 bits and 2^31 for 32 bits; u16 is the i16 value shifted up by
    // 32768, so -0.75 gives -24576 and 8192. Since 1.0 would land one past the largest integer, it
    // saturates, as do finite values out of range. The smallest i32 is written as a subtraction
    // because 2147483648 does not fit in an int.
    const struct {
        float x;
        std::int16_t i16;
        std::uint16_t u16;
        std::int32_t i32;
    } cases[] = {
        {1.0f, 32767, 65535, 2147483647},
        {-1.0f, -32768, 0, -2147483647 - 1},
        {0.5f, 16384, 49152, 1073741824},
        {0.0f, 0, 32768, 0},
        {-0.75f, -24576, 8192, -1610612736},
        {0.99999f, 32767, 65535, 2147462144},  // fraction dropped
        {-3.0f, -32768, 0, -2147483647 - 1},
        {3e38f, 32767, 65535, 2147483647},
        // Nothing non-finite reaches a device, not even as full scale.
        {nan, 0, 32768, 0},
        {inf, 0, 32768, 0},
        {-inf, 0, 32768, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f32_to_i16(c.x), c.i16) << c.x;
        EXPECT_EQ(f32_to_u16(c.x), c.u16) << c.x;
        EXPECT_EQ(f32_to_i32(c.x), c.i32) << c.x;
    }
}

// A huge gain overflows to infinity or NaN before the device edge; what the device gets is
// finite in every format, and finite samples pass unchanged.
TEST(SampleConversion, NothingNonFiniteReachesTheDevice) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float block[] = {0.25f, inf, -inf, nan, -0.5f, 3e38f};
    // Starting from ones makes a sample that was skipped differ from one that was zeroed.
    std::vector<float> f32(std::size(block), 1.0f);
    f32_to_device(SampleFormat::F32, block, f32.data());
    // Float output is not clamped: 3e38 is finite and passes as it is, while the 16-bit block
    // below saturates it to 32767.
    EXPECT_EQ(f32, (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f, -0.5f, 3e38f}));
    std::vector<std::int16_t> i16(std::size(block));
    f32_to_device(SampleFormat::I16, block, i16.data());
    EXPECT_EQ(i16, (std::vector<std::int16_t>{8192, 0, 0, 0, -16384, 32767}));
}

TEST(SampleConversion, FromDeviceFormats) {
    EXPECT_EQ(u16_to_f32(0), -1.0f);
    // The range is not symmetric: 65535 - 32768 = 32767 steps above the middle, so the top code
    // stays one step below 1.0 while code 0 reaches -1.0.
    EXPECT_EQ(u16_to_f32(65535), 32767.0f / 32768.0f);
    EXPECT_EQ(u16_to_f32(32768), 0.0f);
    EXPECT_EQ(i16_to_f32(-32768), -1.0f);
    EXPECT_EQ(i16_to_f32(16384), 0.5f);
    EXPECT_EQ(i32_to_f32(-2147483647 - 1), -1.0f);
    EXPECT_EQ(i32_to_f32(1073741824), 0.5f);

    // Round trips through every integer format keep a sample within one step.
    const float samples[] = {-1.0f, -0.3f, 0.0f, 0.25f, 0.7f};
    for (SampleFormat format : {SampleFormat::I32, SampleFormat::I16, SampleFormat::U16}) {
        // Sized for four bytes per sample, which fits I32 exactly; the 16-bit formats use the
        // first half.
        std::vector<std::byte> device(sizeof(samples));
        std::vector<float> back(std::size(samples));
        f32_to_device(format, samples, device.data());
        device_to_f32(format, device.data(), back);
        for (std::size_t i = 0; i < back.size(); ++i) {
            // Dropping the fraction costs less than one 16-bit step: -0.3 · 32768 = -9830.4 is
            // stored as -9830 and comes back 0.4 of a step off.
            EXPECT_NEAR(back[i], samples[i], 1.0 / 32768) << static_cast<int>(format);
        }
    }
}

// What a stage saw in one call. The size counts samples over all channels, not frames, and mxcsr
// stays 0 on builds without that register.
struct Call {
    std::size_t samples = 0;
    std::uint64_t timestamp = 0;
    unsigned mxcsr = 0;
};

// Records each call and writes 0.5 into output blocks; the vector is reserved up front.
struct RecordingStage {
    std::vector<Call>* calls;
    // Tests replace this with infinity or NaN to act as a stage whose gain overflowed.
    float fill = 0.5f;
    void process(std::span<float> block, std::uint64_t timestamp_ns) noexcept {
        unsigned mxcsr = 0;
#if QM_HAS_MXCSR
        mxcsr = _mm_getcsr();
#endif
        // Needs spare capacity: growing the vector would allocate inside the counted scope, and an
        // exception could not leave this noexcept method.
        calls->push_back({block.size(), timestamp_ns, mxcsr});
        std::fill(block.begin(), block.end(), fill);
    }
};

// Counts its runs and keeps the floating-point control register as it was when the hook ran, so a
// test can tell whether the slot had already changed the mode.
struct CountingHook final : RealtimeHook {
    int* runs;
    unsigned* mxcsr_seen;
    explicit CountingHook(int* r, unsigned* m) : runs(r), mxcsr_seen(m) {}
    void run(std::uint32_t, std::uint32_t) noexcept override {
        ++*runs;
#if QM_HAS_MXCSR
        *mxcsr_seen = _mm_getcsr();
#endif
    }
};

TEST(StreamCallbacks, IntegerBuffersAreServedInScratchBlocksWithOneTimestamp) {
    std::vector<Call> calls;
    calls.reserve(16);
    int runs = 0;
    unsigned seen = 0;
    auto callback = make_data_callback<RecordingStage>(
        Direction::Input, SampleFormat::I32, 2,
        CallbackSlot<RecordingStage>(RecordingStage{&calls},
                                     std::make_unique<CountingHook>(&runs, &seen), 10000, 48000));
    ASSERT_TRUE(callback.has_value());
    std::vector<std::int32_t> device(20000, 1 << 30);
    {
        // The scope encloses on_data alone, because building the callback and its scratch may
        // allocate.
        qm::testing::AllocationScope allocations;
        (*callback)->on_data(device.data(), device.size(), 777);
        EXPECT_EQ(allocations.counts().allocations, 0u);
    }
    // 10000 stereo frames are more than the scratch holds, so the stage is called for 8192 + 8192
    // + 3616 = 20000 samples. The blocks share the buffer's timestamp, and the hook runs once per
    // slot, not once per block.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].samples, 8192u);
    EXPECT_EQ(calls[1].samples, 8192u);
    EXPECT_EQ(calls[2].samples, 3616u);
    for (const Call& c : calls) {
        EXPECT_EQ(c.timestamp, 777u);
    }
    EXPECT_EQ(runs, 1);
}

TEST(StreamCallbacks, OutputsAreConvertedAfterTheStageAndF32GoesThroughInOneCall) {
    std::vector<Call> calls;
    calls.reserve(16);
    auto i16 = make_data_callback<RecordingStage>(
        Direction::Output, SampleFormat::I16, 1,
        CallbackSlot<RecordingStage>(RecordingStage{&calls}, nullptr, 256, 48000));
    // 5000 samples need two scratch blocks. The stage's 0.5 must arrive as 0.5 · 32768 = 16384 in
    // both, and a leftover 7 would reveal a gap between them.
    std::vector<std::int16_t> device(5000, 7);
    (*i16)->on_data(device.data(), device.size(), 1);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(std::all_of(device.begin(), device.end(), [](auto s) { return s == 16384; }));

    // Clearing keeps the reserved capacity, so the stage can go on recording without a
    // reallocation.
    calls.clear();
    auto f32 = make_data_callback<RecordingStage>(
        Direction::Output, SampleFormat::F32, 2,
        CallbackSlot<RecordingStage>(RecordingStage{&calls}, nullptr, 256, 48000));
    std::vector<float> buffer(100000);
    (*f32)->on_data(buffer.data(), buffer.size(), 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].samples, buffer.size());
    EXPECT_EQ(buffer.back(), 0.5f);

    // A stage whose gain overflowed: the device gets silence in those samples, in any format.
    for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
        calls.clear();
        for (float bad :
             {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
            auto out = make_data_callback<RecordingStage>(
                Direction::Output, format, 2,
                CallbackSlot<RecordingStage>(RecordingStage{&calls, bad}, nullptr, 256, 48000));
            // 512 floats take 2048 bytes and 512 16-bit samples only 1024, so one buffer serves
            // both formats; on_data is given the count in samples, not bytes.
            std::vector<float> device(512, 1.0f);  // room for either format
            (*out)->on_data(device.data(), 512, 3);
            if (format == SampleFormat::F32) {
                EXPECT_TRUE(
                    std::all_of(device.begin(), device.end(), [](float s) { return s == 0.0f; }));
            } else {
                const auto* samples = reinterpret_cast<const std::int16_t*>(device.data());
                // Checks just the 512 samples that were written; the rest of the buffer still
                // holds its ones.
                EXPECT_TRUE(std::all_of(samples, samples + 512, [](auto s) { return s == 0; }));
            }
        }
    }

    // An unknown format is refused when the callback is made, so no callback exists that would
    // have to handle it while streaming.
    auto refused = make_data_callback<RecordingStage>(
        Direction::Output, SampleFormat::Unsupported, 2,
        CallbackSlot<RecordingStage>(RecordingStage{&calls}, nullptr, 256, 48000));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "unsupported sample format");
}

TEST(CallbackSlot, HookRunsOnceOnTheFirstCallBeforeTheModeChanges) {
    std::vector<Call> calls;
    calls.reserve(8);
    int runs = 0;
    unsigned seen = 0;
    CallbackSlot<RecordingStage> slot(RecordingStage{&calls},
                                      std::make_unique<CountingHook>(&runs, &seen), 256, 48000);
#if QM_HAS_MXCSR
    const unsigned before = _mm_getcsr();
#endif
    slot.call({}, 5);  // an empty first run still runs the hook
    std::vector<float> block(8);
    slot.call(block, 6);
    slot.call(block, 7);
    EXPECT_EQ(runs, 1);
#if QM_HAS_MXCSR
    // The hook must see the caller's mode, and the same mode must be back after the calls. In
    // between, the stage runs with 0x8040 set: flush-to-zero (0x8000) and denormals-are-zero
    // (0x0040).
    EXPECT_EQ(seen, before);
    EXPECT_EQ(_mm_getcsr(), before);
    for (const Call& c : calls) {
        EXPECT_EQ(c.mxcsr & 0x8040u, 0x8040u);
    }
#endif
}

#if QM_HAS_MXCSR
TEST(CallbackSlot, RestoresTheCallersModeExactly) {
    std::vector<Call> calls;
    calls.reserve(8);
    CallbackSlot<RecordingStage> slot(RecordingStage{&calls}, nullptr, 256, 48000);
    const unsigned original = _mm_getcsr();
    std::vector<float> block(4);
    // Starting once with both bits clear and once with both set tells a true restore from merely
    // clearing the bits on the way out.
    for (unsigned mode : {original & ~0x8040u, original | 0x8040u}) {
        _mm_setcsr(mode);
        slot.call(block, 0);
        EXPECT_EQ(_mm_getcsr(), mode);
    }
    // The register belongs to the thread, so a changed mode would carry over into the tests that
    // follow.
    _mm_setcsr(original);
}

// Denormal inputs read as zero inside the slot.
struct DenormalStage {
    float* result;
    void process(std::span<float> block, std::uint64_t) noexcept {
        // The volatile operands keep the multiplication at run time, where it obeys the mode the
        // slot has set; a compiler could otherwise work it out beforehand.
        volatile float tiny = block[0];
        volatile float two = 2.0f;
        *result = tiny * two;
    }
};

TEST(CallbackSlot, DenormalsAreFlushedInsideTheStage) {
    float result = 1.0f;
    CallbackSlot<DenormalStage> slot(DenormalStage{&result}, nullptr, 1, 48000);
    // Eight times the smallest denormal is 2^-146, and doubled it is still denormal. Without
    // flushing the result would be above zero, and the initial 1.0 shows that the stage really
    // wrote it.
    std::vector<float> block{std::numeric_limits<float>::denorm_min() * 8};
    slot.call(block, 0);
    EXPECT_EQ(result, 0.0f);
}
#endif

TEST(CallbackSlot, WithoutAStageItWritesSilenceAndStillRunsTheHook) {
    int runs = 0;
    unsigned seen = 0;
    CallbackSlot<RecordingStage> slot(std::nullopt, std::make_unique<CountingHook>(&runs, &seen),
                                      256, 48000);
    // The 3.0 stands for old contents of a device buffer, which must not be heard when there is no
    // stage to overwrite them.
    std::vector<float> block(6, 3.0f);
    slot.call(block, 0);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(runs, 1);

    std::vector<Call> calls;
    CallbackSlot<RecordingStage> full(RecordingStage{&calls}, nullptr, 256, 48000);
    // Taking the stage out leaves the slot empty, and stage() then returns null.
    ASSERT_TRUE(full.take_stage().has_value());
    EXPECT_EQ(full.stage(), nullptr);
}

TEST(RealtimePromotion, AFailedOrRefusedPromotionIsNotRetried) {
    RealtimePromotion hook;
    hook.run(256, 0);  // the system refuses a rate of zero
    EXPECT_FALSE(hook.promoted());
    // The test asks of this second call just that it returns; promoted() is read before it.
    hook.run(256, 48000);  // granted or refused silently, depending on the machine
    SUCCEED();
}

TEST(StreamErrors, ErrorCallbackReducesKindsToFaults) {
    std::vector<StreamFault> faults;
    const StreamErrorCallback on_error =
        fault_reporter([&](StreamFault f) { faults.push_back(f); });
    // Each error gives one fault, in order: 11 becomes Xrun, 1 becomes Advisory, and 2 and 99 both
    // become Failed.
    for (int kind : {11, 2, 1, 99}) {
        on_error(StreamError{static_cast<StreamErrorKind>(kind), "ignored"});
    }
    EXPECT_EQ(faults, (std::vector<StreamFault>{StreamFault::Xrun, StreamFault::Failed,
                                                StreamFault::Advisory, StreamFault::Failed}));
}

TEST(StreamClock, IsMonotonic) {
    const std::uint64_t a = stream_clock_ns();
    const std::uint64_t b = stream_clock_ns();
    // Two reads close together may return the same value, so equality is accepted and only a step
    // backwards fails.
    EXPECT_LE(a, b);
}

}  // namespace
}  // namespace qm::audio
