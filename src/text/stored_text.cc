#include "text/stored_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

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

namespace {

// Whether a delimiter line begins at `at`, a line's start holding the delimiter; `behind` is set
// behind its LF.
bool delimiter_line_at(const char* p, std::size_t n, std::size_t at, std::size_t& behind) {
  std::size_t q = at + 1;
  while (q < n && p[q] == '\r') ++q;
  if (q >= n || p[q] != '\n') return false;
  behind = q + 1;
  return true;
}

// The candidates and the pair mismatches of one block, as bit masks over its positions: a
// candidate where the delimiter follows an LF, a mismatch where a CR lacks its LF behind or an
// LF its CR in front. True when the block decides the outcome, set in `found`: a mismatch in
// front of any delimiter line (not stored), or the delimiter line; false to go on.
bool take_block(const char* p, std::size_t n, std::size_t i, std::uint64_t candidates,
                std::uint64_t mismatches, DelimitedBytes& found) {
  while (candidates != 0) {
    const int bit = std::countr_zero(candidates);
    candidates &= candidates - 1;
    const std::uint64_t in_front = (std::uint64_t{1} << bit) - 1;
    if ((mismatches & in_front) != 0) break;
    std::size_t behind = 0;
    if (delimiter_line_at(p, n, i + static_cast<std::size_t>(bit), behind)) {
      found = {i + static_cast<std::size_t>(bit), behind, true};
      return true;
    }
  }
  if (mismatches == 0) return false;
  found = DelimitedBytes{};
  return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixty-four positions at a time from `i` (at least 1) on while the byte behind the block is in
// range: where the byte-by-byte reading goes on, or the outcome in `found` (`done`). A block of
// stored text without the delimiter costs one test; only a block with something in it is
// looked at bit by bit.
__attribute__((target("avx2"))) std::size_t delimited_by_64(const char* p, std::size_t n,
                                                            std::size_t i, char delimiter,
                                                            DelimitedBytes& found, bool& done) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i mark = _mm256_set1_epi8(delimiter);
  for (; i + 65 <= n; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(p + i);
    const auto* behind = reinterpret_cast<const __m256i*>(p + i + 1);
    const auto* front = reinterpret_cast<const __m256i*>(p + i - 1);
    const __m256i here_low = _mm256_loadu_si256(at), here_high = _mm256_loadu_si256(at + 1);
    const __m256i low = _mm256_xor_si256(_mm256_cmpeq_epi8(here_low, cr),
                                         _mm256_cmpeq_epi8(_mm256_loadu_si256(behind), lf));
    const __m256i high = _mm256_xor_si256(_mm256_cmpeq_epi8(here_high, cr),
                                          _mm256_cmpeq_epi8(_mm256_loadu_si256(behind + 1), lf));
    const __m256i marks =
        _mm256_or_si256(_mm256_cmpeq_epi8(here_low, mark), _mm256_cmpeq_epi8(here_high, mark));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(low, high), marks);
    if (_mm256_testz_si256(any, any)) continue;
    const auto bits = [](std::uint32_t a, std::uint32_t b) { return std::uint64_t{b} << 32 | a; };
    const __m256i after_lf_low = _mm256_cmpeq_epi8(_mm256_loadu_si256(front), lf);
    const __m256i after_lf_high = _mm256_cmpeq_epi8(_mm256_loadu_si256(front + 1), lf);
    const std::uint64_t candidates =
        bits(static_cast<std::uint32_t>(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(here_low, mark), after_lf_low))),
             static_cast<std::uint32_t>(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(here_high, mark), after_lf_high))));
    const std::uint64_t mismatches = bits(static_cast<std::uint32_t>(_mm256_movemask_epi8(low)),
                                          static_cast<std::uint32_t>(_mm256_movemask_epi8(high)));
    if (take_block(p, n, i, candidates, mismatches, found)) {
      done = true;
      return i;
    }
  }
  return i;
}
#endif

#if defined(__SSE2__)
std::size_t delimited_by_16(const char* p, std::size_t n, std::size_t i, char delimiter,
                            DelimitedBytes& found, bool& done) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(delimiter);
  for (; i + 17 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const int candidates =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, mark), _mm_cmpeq_epi8(front, lf)));
    const int mismatches =
        _mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf)));
    if ((candidates | mismatches) == 0) continue;
    if (take_block(p, n, i, static_cast<std::uint64_t>(candidates),
                   static_cast<std::uint64_t>(mismatches), found)) {
      done = true;
      return i;
    }
  }
  return i;
}
#else
std::size_t delimited_by_16(const char*, std::size_t, std::size_t i, char, DelimitedBytes&, bool&) {
  return i;
}
#endif

// The blocks of 64 where the processor has AVX2, then those of 16.
#if defined(__x86_64__) && defined(__GNUC__)
std::size_t delimited_in_blocks(const char* p, std::size_t n, std::size_t i, char delimiter,
                                DelimitedBytes& found, bool& done) {
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) i = delimited_by_64(p, n, i, delimiter, found, done);
  return done ? i : delimited_by_16(p, n, i, delimiter, found, done);
}
#else
std::size_t delimited_in_blocks(const char* p, std::size_t n, std::size_t i, char delimiter,
                                DelimitedBytes& found, bool& done) {
  return delimited_by_16(p, n, i, delimiter, found, done);
}
#endif

}  // namespace

DelimitedBytes stored_up_to_delimiter_line(const char* p, std::size_t n, char delimiter) {
  DelimitedBytes found;
  if (n == 0) return {0, 0, true};
  std::size_t behind = 0;
  if (p[0] == delimiter && delimiter_line_at(p, n, 0, behind)) return {0, behind, true};
  if (p[0] == '\n') return found;
  // The first pair, then blocks whose every position has a byte in front of it.
  if (n >= 2 && (p[0] == '\r') != (p[1] == '\n')) return found;
  bool done = false;
  std::size_t i = delimited_in_blocks(p, n, 1, delimiter, found, done);
  if (done) return found;
  for (; i < n; ++i) {
    if (p[i] == delimiter && p[i - 1] == '\n' && delimiter_line_at(p, n, i, behind)) {
      return {i, behind, true};
    }
    if (i + 1 < n ? (p[i] == '\r') != (p[i + 1] == '\n') : p[i] == '\r') return found;
  }
  return {n, n, true};
}

bool holds_delimiter_line(const char* p, std::size_t n, char delimiter) {
  for (std::size_t from = 1; from < n;) {
    const void* hit = std::memchr(p + from, delimiter, n - from);
    if (hit == nullptr) return false;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
    std::size_t behind = 0;
    if (p[at - 1] == '\n' && delimiter_line_at(p, n, at, behind)) return true;
    from = at + 1;
  }
  return false;
}

namespace {

constexpr char kCtrlZ = 0x1A;

#if defined(__x86_64__) && defined(__GNUC__)
// From `i` on, 64 bytes at a time while they last: where the byte-by-byte look goes on; the
// block that holds a Ctrl-Z is left to it.
__attribute__((target("avx2"))) std::size_t ctrl_z_free_by_64(const char* p, std::size_t n,
                                                              std::size_t i) {
  const __m256i mark = _mm256_set1_epi8(kCtrlZ);
  for (; i + 64 <= n; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(p + i);
    const __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), mark),
                                         _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), mark));
    if (!_mm256_testz_si256(hits, hits)) break;
  }
  return i;
}
#endif

#if defined(__SSE2__)
std::size_t ctrl_z_free_by_16(const char* p, std::size_t n, std::size_t i) {
  const __m128i mark = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= n; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(here, mark)) != 0) break;
  }
  return i;
}
#else
std::size_t ctrl_z_free_by_16(const char*, std::size_t, std::size_t i) { return i; }
#endif

#if defined(__x86_64__) && defined(__GNUC__)
std::size_t ctrl_z_free_in_blocks(const char* p, std::size_t n) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return ctrl_z_free_by_16(p, n, wide ? ctrl_z_free_by_64(p, n, 0) : 0);
}
#else
std::size_t ctrl_z_free_in_blocks(const char* p, std::size_t n) {
  return ctrl_z_free_by_16(p, n, 0);
}
#endif

}  // namespace

const char* first_ctrl_z(const char* p, std::size_t n) {
  for (std::size_t i = ctrl_z_free_in_blocks(p, n); i < n; ++i) {
    if (p[i] == kCtrlZ) return p + i;
  }
  return nullptr;
}
