#include "text/jis_encode.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/sjis.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool is_kana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

struct JisPair {
  unsigned j1;
  unsigned j2;
};

// The inverse of Shift-JIS's arithmetic; rows beyond 94 come out of lead bytes from 0xF0 up.
JisPair jis_of_sjis(unsigned char lead, unsigned char trail) {
  unsigned j1 = (lead - (lead <= 0x9F ? 0x70u : 0xB0u)) << 1;
  unsigned j2 = trail;
  if (j2 < 0x9F) {
    j1 -= 1;
    j2 -= j2 >= 0x80 ? 0x20 : 0x1F;
  } else {
    j2 -= 0x7E;
  }
  return {j1, j2};
}

// JIS X 0208 characters whose Unicode the Shift_JIS and ISO-2022-JP decoders of iconv and of
// Python give differently from CP932's (WAVE DASH against FULLWIDTH TILDE and the like).
bool is_disputed(unsigned char lead, unsigned char trail) {
  if (lead != 0x81) return false;
  switch (trail) {
    case 0x5F: case 0x60: case 0x61: case 0x7C: case 0x91: case 0x92: case 0xCA:
      return true;
    default:
      return false;
  }
}

// What each pair of bytes (lead * 256 + trail) is, as Shift-JIS reads it.
enum class PairKind : std::uint8_t {
  none,      // no double-byte character: the first byte is no lead byte or the second no trail
  faithful,  // a character that Shift_JIS and ISO-2022-JP labels carry faithfully
  disputed,  // is_disputed
  beyond,    // a double-byte character outside JIS X 0208
};

// Worked out once, as the export asks it of every character of every mail.
class PairKinds {
 public:
  PairKinds() {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!sjis_is_lead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!sjis_is_trail(static_cast<unsigned char>(trail))) continue;
        const JisPair p = jis_of_sjis(static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail));
        const bool in_0208 = p.j1 >= 0x21 && p.j1 <= 0x7E &&
                             jis_x0208_has_cell(static_cast<int>(p.j1) - 0x20,
                                                static_cast<int>(p.j2) - 0x20);
        const unsigned pair = lead << 8 | trail;
        kinds_[pair] =
            is_disputed(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))
                ? PairKind::disputed
            : in_0208 ? PairKind::faithful
                      : PairKind::beyond;
        if (kinds_[pair] == PairKind::faithful) faithful_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
      }
    }
  }
  PairKind of(unsigned char lead, unsigned char trail) const { return kinds_[lead << 8 | trail]; }

  // Whether the pair is a faithful character, from a table of bits small enough to stay in the
  // processor's nearest cache, as nearly every pair of Japanese text is one.
  bool faithful(unsigned char lead, unsigned char trail) const {
    const unsigned pair = lead << 8 | trail;
    return ((faithful_[pair >> 6] >> (pair & 63)) & 1) != 0;
  }

 private:
  std::array<PairKind, 65536> kinds_{};
  std::array<std::uint64_t, 65536 / 64> faithful_{};
};

const PairKinds& pair_kinds() {
  static const PairKinds kinds;
  return kinds;
}


// Blocks of 32 bytes that hold nothing to note but 8-bit bytes: ASCII without ESC and
// double-byte characters of the rows that JIS X 0208 fills whole (the kanji rows but the last
// of each level) or in known ranges (symbols, digits, letters, kana), each lead with a trail of
// its range.
// Looked at where the processor has AVX2, from a character's start at `i`; the place behind the
// last such block, a character's start too, and whether an 8-bit byte went by.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) __m256i bytes_within(__m256i x, unsigned char low,
                                                     unsigned char high) {
  const __m256i above = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(low))), x);
  const __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(static_cast<char>(high))), x);
  return _mm256_and_si256(above, below);
}

__attribute__((target("avx2"))) std::uint64_t mask_of(__m256i x) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
}

__attribute__((target("avx2"))) std::size_t plain_blocks_by_32(const char* p, std::size_t n,
                                                               std::size_t i, bool& eight_bit) {
  constexpr std::uint64_t kEven = 0x55555555u;
  constexpr std::uint64_t kOdd = 0xAAAAAAAAu;
  constexpr std::uint64_t kBlock = 0xFFFFFFFFu;
  for (; i + 33 <= n;) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i behind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const std::uint64_t high = mask_of(at);
    const std::uint64_t esc = mask_of(_mm256_cmpeq_epi8(at, _mm256_set1_epi8(0x1B)));
    const std::uint64_t lead = mask_of(_mm256_or_si256(bytes_within(at, 0x81, 0x9F),
                                                       bytes_within(at, 0xE0, 0xFC)));
    // In a run of lead bytes from a character's start on (any byte behind one that is no lead
    // starts a character), every other byte leads and the one behind it trails.
    const std::uint64_t run_starts = lead & ~(lead << 1) & kBlock;
    const std::uint64_t in_even_runs = lead & ~(lead + (run_starts & kEven));
    const std::uint64_t in_odd_runs = lead & ~(lead + (run_starts & kOdd));
    const std::uint64_t leads = (in_even_runs & kEven) | (in_odd_runs & kOdd);
    const std::uint64_t singles = ~(leads | (leads << 1)) & kBlock;
    if ((singles & (high | esc)) != 0) return i;
    const __m256i trail = _mm256_or_si256(bytes_within(behind, 0x40, 0x7E),
                                          bytes_within(behind, 0x80, 0xFC));
    const __m256i kanji = _mm256_or_si256(
        _mm256_or_si256(bytes_within(at, 0x89, 0x97), bytes_within(at, 0x99, 0x9F)),
        bytes_within(at, 0xE0, 0xE9));
    // The first kanji row behind 0x88 and the rows around the end of the first level behind
    // 0x98.
    const __m256i level_ends = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(0x88))),
                         bytes_within(behind, 0x9F, 0xFC)),
        _mm256_and_si256(_mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(0x98))),
                         _mm256_or_si256(bytes_within(behind, 0x40, 0x72), bytes_within(behind, 0x9F, 0xFC))));
    // Row 1's symbols but the disputed ones; row 3's digits and letters, row 4's hiragana.
    const __m256i symbols = _mm256_and_si256(
        _mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(0x81))),
        _mm256_or_si256(_mm256_or_si256(bytes_within(behind, 0x40, 0x5E), bytes_within(behind, 0x62, 0x7B)),
                        _mm256_or_si256(_mm256_or_si256(bytes_within(behind, 0x7D, 0x7E),
                                                        bytes_within(behind, 0x80, 0x90)),
                                        bytes_within(behind, 0x93, 0x9E))));
    const __m256i kana = _mm256_and_si256(
        _mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(0x82))),
        _mm256_or_si256(_mm256_or_si256(bytes_within(behind, 0x4F, 0x58), bytes_within(behind, 0x60, 0x79)),
                        _mm256_or_si256(bytes_within(behind, 0x81, 0x9A), bytes_within(behind, 0x9F, 0xF1))));
    const __m256i katakana = _mm256_and_si256(
        _mm256_cmpeq_epi8(at, _mm256_set1_epi8(static_cast<char>(0x83))),
        _mm256_or_si256(bytes_within(behind, 0x40, 0x7E), bytes_within(behind, 0x80, 0x96)));
    const std::uint64_t faithful = mask_of(_mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(kanji, trail), _mm256_or_si256(level_ends, symbols)),
        _mm256_or_si256(kana, katakana)));
    if ((leads & ~faithful) != 0) return i;
    eight_bit = eight_bit || high != 0;
    i += 32 + ((leads >> 31) & 1);
  }
  return i;
}

std::size_t plain_blocks(std::string_view text, std::size_t i, bool& eight_bit) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? plain_blocks_by_32(text.data(), text.size(), i, eight_bit) : i;
}
#else
std::size_t plain_blocks(std::string_view, std::size_t i, bool&) { return i; }
#endif

}  // namespace

std::size_t sjis_char_length(std::string_view text, std::size_t i) {
  if (i + 1 < text.size() && sjis_is_lead(byte_at(text, i)) && sjis_is_trail(byte_at(text, i + 1))) {
    return 2;
  }
  return 1;
}

SjisMakeup sjis_makeup(std::string_view text) {
  const PairKinds& pairs = pair_kinds();
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // Kept in locals while the text is looked at, as the export asks this of every line.
  bool eight_bit = false;
  bool well_formed = true;
  bool kana = false;
  bool beyond_jis = false;
  bool disputed = false;
  bool escape = false;
  const std::size_t size = text.size();
  // Character by character up to `looked_from`, which passes the block that stopped the blocks.
  std::size_t looked_from = 0;
  for (std::size_t i = 0; i < size;) {
    if (i >= looked_from) {
      i = plain_blocks(text, i, eight_bit);
      looked_from = i + 32;
      if (i >= size) break;
    }
    const unsigned char c = byte_at(text, i);
    if (c >= 0x80) {
      eight_bit = true;
      if (i + 1 < size && pairs.faithful(c, byte_at(text, i + 1))) {
        i += 2;
        continue;
      }
      const PairKind kind = i + 1 < size ? pairs.of(c, byte_at(text, i + 1)) : PairKind::none;
      if (kind != PairKind::none) {
        disputed = disputed || kind == PairKind::disputed;
        beyond_jis = beyond_jis || kind == PairKind::beyond;
        i += 2;
        continue;
      }
      if (is_kana(c)) {
        kana = true;
      } else {
        well_formed = false;
      }
      ++i;
      continue;
    }
    escape = escape || c == 0x1B;
    ++i;
    // Behind an ASCII byte, ASCII without ESC a word of bytes at a time: nothing to note. A
    // word holds an ESC byte when one of its bytes xor 0x1B is zero.
    for (; i + kWord <= size; i += kWord) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, kWord);
      const std::uint64_t escaped = w ^ (kOnes * 0x1B);
      if (((w | ((escaped - kOnes) & ~escaped)) & kHigh) != 0) break;
    }
  }
  SjisMakeup m;
  m.eight_bit = eight_bit;
  m.well_formed = well_formed;
  m.kana = kana;
  m.beyond_jis = beyond_jis;
  m.disputed = disputed;
  m.escape = escape;
  return m;
}

void jis_put_char(JisEncoder& encoder, std::string_view character, std::string& out) {
  if (character.size() == 2) {
    if (!encoder.kanji) out.append("\x1B$B");
    encoder.kanji = true;
    const JisPair p = jis_of_sjis(static_cast<unsigned char>(character[0]),
                                  static_cast<unsigned char>(character[1]));
    out.push_back(static_cast<char>(p.j1));
    out.push_back(static_cast<char>(p.j2));
    return;
  }
  jis_finish(encoder, out);
  out.append(character);
}

std::string_view standard_meaning(unsigned char lead, unsigned char trail) {
  if (lead != 0x81) return {};
  switch (trail) {
    case 0x5F: return "\xEF\xBC\xBC";  // FULLWIDTH REVERSE SOLIDUS, as CP932 reads it too
    case 0x60: return "\xE3\x80\x9C";  // WAVE DASH
    case 0x61: return "\xE2\x80\x96";  // DOUBLE VERTICAL LINE
    case 0x7C: return "\xE2\x88\x92";  // MINUS SIGN
    case 0x91: return "\xC2\xA2";      // CENT SIGN
    case 0x92: return "\xC2\xA3";      // POUND SIGN
    case 0xCA: return "\xC2\xAC";      // NOT SIGN
    default: return {};
  }
}

void jis_finish(JisEncoder& encoder, std::string& out) {
  if (encoder.kanji) out.append("\x1B(B");
  encoder.kanji = false;
}
