// The check that lets stored bytes be copied as they lie: it runs in blocks of 16 or 64 bytes,
// so a stray CR or LF must be seen wherever it falls, at a block's edge or in the bytes behind
// the last block; the byte-by-byte rule is the reference.
#include "text/stored_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool by_bytes(const std::string& s) {
  if (s.empty()) return true;
  if (s.front() == '\n' || s.back() == '\r') return false;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if ((s[i] == '\r') != (s[i + 1] == '\n')) return false;
  }
  return true;
}

TEST(StoredAsWritten, AStrayByteIsSeenWhereverItFalls) {
  std::string lines;
  for (int i = 0; lines.size() < 300; ++i) lines += "line " + std::to_string(i) + " \x83\x5c\r\n";
  for (std::size_t size : {0u, 1u, 2u, 15u, 16u, 17u, 63u, 64u, 65u, 66u, 129u, 300u}) {
    const std::string clean = lines.substr(0, size);
    EXPECT_EQ(stored_as_written(clean.data(), clean.size()), by_bytes(clean)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char stray : {'\r', '\n', 'x'}) {
        std::string bytes = clean;
        bytes[at] = stray;
        EXPECT_EQ(stored_as_written(bytes.data(), bytes.size()), by_bytes(bytes))
            << "size " << size << ", byte " << at << " made " << static_cast<int>(stray);
      }
    }
  }
}

}  // namespace
