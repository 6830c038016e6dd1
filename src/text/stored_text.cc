#include "text/stored_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kPairMismatch = static_cast<std::size_t>(-1);

// The pairs of bytes at i and i + 1 checked sixteen at a time while 17 bytes remain: where the
// byte-by-byte check goes on, or kPairMismatch at a CR without its LF or an LF without its CR.
#if defined(__SSE2__)
std::size_t pairs_checked_in_blocks(const char* p, std::size_t n) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i mismatch = _mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    if (_mm_movemask_epi8(mismatch) != 0) return kPairMismatch;
  }
  return i;
}
#else
std::size_t pairs_checked_in_blocks(const char*, std::size_t) { return 0; }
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
