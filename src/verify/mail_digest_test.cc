#include "verify/mail_digest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

std::string sample(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>("From: a\r\n\x0c\x81\x5c"[i % 12]));
  return s;
}

TEST(MailDigest, DoesNotDependOnHowTheBytesAreCut) {
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
    const std::string bytes = sample(size);
    const MailDigest whole = digest_of(bytes);
    EXPECT_EQ(whole.length, size);
    for (std::size_t piece = 1; piece <= size; ++piece) {
      SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
      DigestState state;
      for (std::size_t at = 0; at < size; at += piece) digest_feed(state, std::string_view(bytes).substr(at, piece));
      EXPECT_EQ(digest_value(state), whole);
    }
  }
}

TEST(MailDigest, ThePrefixOnTheWayIsThePrefixsDigest) {
  const std::string bytes = sample(70);
  DigestState state;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(digest_value(state), digest_of(std::string_view(bytes).substr(0, n))) << n;
    digest_feed(state, std::string_view(bytes).substr(n, 1));
  }
}

TEST(MailDigest, EveryChangeOfOneByteAndEveryLengthDiffers) {
  // Each byte of a mail changed to each value it can take, and every shorter or longer text
  // (zero bytes behind included: the padding of the last block must not hide them).
  const std::string bytes = sample(40);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto add = [&](const std::string& s) {
    const MailDigest d = digest_of(s);
    EXPECT_TRUE(seen.insert({d.low, d.high}).second) << testing::PrintToString(s);
  };
  add(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int value = 0; value < 256; ++value) {
      if (static_cast<char>(value) == bytes[i]) continue;
      std::string changed = bytes;
      changed[i] = static_cast<char>(value);
      add(changed);
    }
  }
  for (std::size_t n = 0; n < bytes.size(); ++n) add(bytes.substr(0, n));
  for (std::size_t n = 1; n <= 17; ++n) add(bytes + std::string(n, '\0'));
}

TEST(MailDigest, TwoChangedBytesAnywhereDiffer) {
  // A mixing whose multiplications only carry changes upwards lets a change in one block cancel
  // one in the next: such pairs, in every two places and with many values, must all differ.
  const std::string bytes = sample(48);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::size_t made = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (std::size_t j = i + 1; j < bytes.size(); ++j) {
      for (int v = 1; v < 32; v += 2) {
        for (int u = 1; u < 32; u += 5) {
          std::string changed = bytes;
          changed[i] = static_cast<char>(changed[i] ^ v);
          changed[j] = static_cast<char>(changed[j] ^ (u << 3));
          const MailDigest d = digest_of(changed);
          seen.insert({d.low, d.high});
          ++made;
        }
      }
    }
  }
  EXPECT_EQ(seen.size(), made);
}

}  // namespace
