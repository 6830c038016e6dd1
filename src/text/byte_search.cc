#include "text/byte_search.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool is_sought(const SoughtBytes& sought, char byte) {
  for (std::size_t i = 0; i < sought.count; ++i) {
    if (sought.bytes[i] == byte) return true;
  }
  return false;
}

#if defined(__SSE2__)
// The set's bytes of the sixteen at `p`, as a bit mask.
int hits_of(const char* p, __m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d))));
}

// Sixteen bytes at a time, the last block reaching back over bytes looked at already; null for
// a text shorter than sixteen bytes, which is looked at byte by byte.
const char* search_blocks(const SoughtBytes& sought, const char* from, const char* end) {
  if (end - from < 16) return nullptr;
  // A set of fewer than four repeats its first byte in the places left.
  const auto at = [&](std::size_t i) { return sought.bytes[i < sought.count ? i : 0]; };
  const __m128i a = _mm_set1_epi8(at(0)), b = _mm_set1_epi8(at(1));
  const __m128i c = _mm_set1_epi8(at(2)), d = _mm_set1_epi8(at(3));
  const char* p = from;
  for (; end - p >= 16; p += 16) {
    const int mask = hits_of(p, a, b, c, d);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
  }
  if (p == end) return end;
  // The bytes it reaches back over hold none: the blocks before looked at them.
  const char* const last = end - 16;
  const auto mask = static_cast<unsigned>(hits_of(last, a, b, c, d));
  return mask != 0 ? last + std::countr_zero(mask) : end;
}
#else
const char* search_blocks(const SoughtBytes&, const char*, const char*) { return nullptr; }
#endif

}  // namespace

bool sought_bytes_add(SoughtBytes& sought, char byte) {
  if (is_sought(sought, byte)) return true;
  if (sought.count == sought.bytes.size()) return false;
  sought.bytes[sought.count++] = byte;
  return true;
}

const char* first_of_sought(const SoughtBytes& sought, const char* from, const char* end) {
  if (sought.count == 0) return end;
  if (const char* found = search_blocks(sought, from, end)) return found;
  const char* p = from;
  while (p < end && !is_sought(sought, *p)) ++p;
  return p;
}
