// A mail's fingerprint, built from its bytes as they arrive in pieces of any size: 128 bits that
// stand for the mail in memory, so that a whole archive is checked with a few bytes per mail.
// Two byte strings of one length that differ only inside one 16-byte block never share a
// fingerprint (each step of the mixing is a bijection of the state), and any other difference
// leaves a chance of about 2^-128. Not for adversaries: a fingerprint proves to the user that
// nothing was lost or changed by accident.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct MailDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint64_t length = 0;
  friend bool operator==(const MailDigest&, const MailDigest&) = default;
};

// The state while a mail's bytes are fed: full blocks mixed in, the last partial block waiting.
struct DigestState {
  std::uint64_t a = 0x243f6a8885a308d3ull;
  std::uint64_t b = 0x13198a2e03707344ull;
  std::array<unsigned char, 16> pending{};
  std::size_t pending_size = 0;
  std::uint64_t length = 0;
};

// Adds the bytes behind those fed so far; the fingerprint does not depend on how they are cut.
void digest_feed(DigestState& state, std::string_view bytes);

// The fingerprint of the bytes fed so far; the state stays as it is, so more may follow (a
// prefix's fingerprint on the way to the whole).
[[nodiscard]] MailDigest digest_value(const DigestState& state);

// The fingerprint of one byte string.
[[nodiscard]] MailDigest digest_of(std::string_view bytes);

// For tables keyed by fingerprint.
struct MailDigestHash {
  std::size_t operator()(const MailDigest& d) const noexcept {
    return static_cast<std::size_t>(d.low ^ (d.high >> 7) ^ (d.length * 0x9e3779b97f4a7c15ull));
  }
};
