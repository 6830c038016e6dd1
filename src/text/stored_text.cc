#include "text/stored_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kPairMismatch = static_cast<std::size_t>(-1);

// The pairs of bytes at i and i + 1 checked sixteen at a time from `i` on while 17 bytes remain:
// where the byte-by-byte check goes on, or kPairMismatch at a CR without its LF or an LF without
// its CR.
#if defined(__SSE2__)
std::size_t pairs_checked_by_16(const char* p, std::size_t n, std::size_t i) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i mismatch = _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    if (_mm_movemask_epi8(mismatch) != 0) return kPairMismatch;
  }
  // The pairs left, in one block that reaches back over pairs checked already: a pair checked
  // twice passes twice, and no byte is left to the byte-by-byte check.
  if (i < n - 1 && n >= 17) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 17));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const __m128i mismatch = _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    return _mm_movemask_epi8(mismatch) != 0 ? kPairMismatch : n - 1;
  }
  return i;
}
#else
std::size_t pairs_checked_by_16(const char*, std::size_t, std::size_t i) { return i; }
#endif

// The same sixty-four at a time where the processor has AVX2 (a mail's body is checked whole
// before it is copied as it lies, so this is the one look at most of its bytes); from 0.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::size_t pairs_checked_by_64(const char* p, std::size_t n) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 65 <= n; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(p + i);
    const auto* behind = reinterpret_cast<const __m256i*>(p + i + 1);
    const __m256i first = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), cr),
                                           _mm256_cmpeq_epi8(_mm256_loadu_si256(behind), lf));
    const __m256i second = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), cr),
                                            _mm256_cmpeq_epi8(_mm256_loadu_si256(behind + 1), lf));
    const __m256i mismatch = _mm256_or_si256(first, second);
    if (!_mm256_testz_si256(mismatch, mismatch)) return kPairMismatch;
  }
  return i;
}

std::size_t pairs_checked_in_blocks(const char* p, std::size_t n) {
  static const bool wide = __builtin_cpu_supports("avx2");
  const std::size_t i = wide ? pairs_checked_by_64(p, n) : 0;
  return i == kPairMismatch ? i : pairs_checked_by_16(p, n, i);
}
#else
std::size_t pairs_checked_in_blocks(const char* p, std::size_t n) {
  return pairs_checked_by_16(p, n, 0);
}
#endif

}  // namespace

bool stored_as_written(const char* p, std::size_t n) {
  if (n == 0) return true;
  if (p[0] == '\n' || p[n - 1] == '\r') return false;
  std::size_t i = pairs_checked_in_blocks(p, n);
  if (i == kPairMismatch) return false;
  for (; i + 1 < n; ++i) {
    if ((p[i] == '\r') != (p[i + 1] == '\n')) return false;
  }
  return true;
}
