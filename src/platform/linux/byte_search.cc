// The zero-led pattern search on Linux: 64 bytes a step with AVX2 where the
// processor has it, asked once at the first search, else (also on a
// processor of another family) the portable step.
#include "platform/byte_search.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVIEL_HAS_AVX2_STEP 1
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

#if QUORVIEL_HAS_AVX2_STEP

namespace {

// Which step the search takes: asked of the processor at the first search.
enum class Step { kUnknown, kPortable, kVector };

Step gStep = Step::kUnknown;
bool gForcePortable = false;

Step ProcessorStep() {
  if (gStep == Step::kUnknown) {
    __builtin_cpu_init();
    gStep = __builtin_cpu_supports("avx2") ? Step::kVector : Step::kPortable;
  }
  return gStep;
}

// Each step reads 64 bytes and the 64 after their first: the zero bytes of
// the first, and which of them the pattern's second byte follows, are two
// compares of two 32-byte halves. A step without a zero byte hands over to
// memchr, which crosses a sparse packet's long texts faster; only the rare
// zero byte followed by that byte is looked at closer. The last 64 starts
// or fewer are left to the portable step.
__attribute__((target("avx2"))) const unsigned char* FindVector(const unsigned char* at,
                                                                const unsigned char* last,
                                                                const unsigned char* pattern) {
  uint32_t tail4;
  std::memcpy(&tail4, pattern + 1, sizeof tail4);
  const unsigned char fifth = pattern[5];
  const __m256i zero = _mm256_setzero_si256();
  const __m256i second = _mm256_set1_epi8(static_cast<char>(pattern[1]));
  while (last - at >= 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const __m256i zeroLow = _mm256_cmpeq_epi8(low, zero);
    const __m256i zeroHigh = _mm256_cmpeq_epi8(high, zero);
    const __m256i zeros = _mm256_or_si256(zeroLow, zeroHigh);
    if (_mm256_testz_si256(zeros, zeros)) {
      const void* next = std::memchr(at + 64, 0, static_cast<size_t>(last - at - 64) + 1);
      if (next == nullptr) return last + 1;
      at = static_cast<const unsigned char*>(next);
      continue;
    }
    const __m256i afterLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i afterHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 33));
    const uint32_t pairsLow = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(zeroLow, _mm256_cmpeq_epi8(afterLow, second))));
    const uint32_t pairsHigh = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(zeroHigh, _mm256_cmpeq_epi8(afterHigh, second))));
    uint64_t pairs = pairsLow | (static_cast<uint64_t>(pairsHigh) << 32);
    while (pairs != 0) {
      const unsigned char* z = at + std::countr_zero(pairs);
      uint32_t word;
      std::memcpy(&word, z + 1, sizeof word);
      if (word == tail4 && z[5] == fifth) return z;
      pairs &= pairs - 1;
    }
    at += 64;
  }
  return FindZeroLedPatternPortable(at, last, pattern);
}

}  // namespace

const unsigned char* FindZeroLedPattern(const unsigned char* at, const unsigned char* last,
                                        const unsigned char* pattern) {
  if (!gForcePortable && ProcessorStep() == Step::kVector) return FindVector(at, last, pattern);
  return FindZeroLedPatternPortable(at, last, pattern);
}

bool TakesVectorByteSearch() { return !gForcePortable && ProcessorStep() == Step::kVector; }

void UsePortableByteSearch(bool portable) { gForcePortable = portable; }

#else

// A processor of another family: the portable step alone.
const unsigned char* FindZeroLedPattern(const unsigned char* at, const unsigned char* last,
                                        const unsigned char* pattern) {
  return FindZeroLedPatternPortable(at, last, pattern);
}

bool TakesVectorByteSearch() { return false; }

void UsePortableByteSearch(bool) {}

#endif

}  // namespace platform
