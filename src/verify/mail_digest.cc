#include "verify/mail_digest.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t kOddA = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kOddB = 0xc2b2ae3d27d4eb4full;

std::uint64_t rotate_left(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// One block into the state. For a fixed state the result is one-to-one in the block (xor, an
// odd multiplier and a rotation are each invertible), so two inputs that part in one block keep
// apart in every later step.
void mix_block(std::uint64_t& a, std::uint64_t& b, const unsigned char* block) {
  a = rotate_left((a ^ load64(block)) * kOddA, 31);
  b = rotate_left((b ^ load64(block + 8)) * kOddB, 29);
  a += b;
  b ^= a >> 17;
}

std::uint64_t avalanche(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

void digest_feed(DigestState& s, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  s.length += n;
  if (s.pending_size > 0) {
    const std::size_t take = std::min(n, s.pending.size() - s.pending_size);
    std::memcpy(s.pending.data() + s.pending_size, p, take);
    s.pending_size += take;
    p += take;
    n -= take;
    if (s.pending_size < s.pending.size()) return;
    mix_block(s.a, s.b, s.pending.data());
    s.pending_size = 0;
  }
  for (; n >= 16; p += 16, n -= 16) mix_block(s.a, s.b, p);
  std::memcpy(s.pending.data(), p, n);
  s.pending_size = n;
}

MailDigest digest_value(const DigestState& state) {
  std::uint64_t a = state.a;
  std::uint64_t b = state.b;
  // The last block padded with zero bytes; the length tells it from a longer one.
  std::array<unsigned char, 16> last{};
  std::memcpy(last.data(), state.pending.data(), state.pending_size);
  mix_block(a, b, last.data());
  a ^= state.length;
  b ^= rotate_left(state.length, 32);
  // Each step stays one-to-one on the pair, so the fingerprint tells apart what the state does.
  a += b;
  b ^= rotate_left(a, 23);
  MailDigest d;
  d.low = avalanche(a);
  d.high = avalanche(b);
  d.length = state.length;
  return d;
}

MailDigest digest_of(std::string_view bytes) {
  DigestState state;
  digest_feed(state, bytes);
  return digest_value(state);
}
