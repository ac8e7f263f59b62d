#pragma once

// QM_AVX2_CLONES before a hot function's definition also compiles it for AVX2 (twice the lanes per
// instruction) and lets the loader pick the processor's best version when the program starts.
// Only with g++ on x86-64; without fused multiply-adds the clones give the same values. Not in
// sanitizer builds: the loader runs the picking function before the sanitizer's runtime has
// started, and ThreadSanitizer's instrumentation of it crashes. QM_HAS_AVX2_CLONES says whether
// clones are made.
//
//     QM_AVX2_CLONES void Bank::process(float x) noexcept { ... }
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(QM_SANITIZED)
#define QM_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#define QM_HAS_AVX2_CLONES 1
#else
#define QM_AVX2_CLONES
#define QM_HAS_AVX2_CLONES 0
#endif
