// The search for a few bytes goes sixteen at a time with a last block that reaches back: a
// sought byte must be found wherever it falls, first of several, and never in front of where
// the search begins. The look at every byte is the reference.
#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* by_bytes(const SoughtBytes& sought, const char* p, const char* end) {
  for (; p < end; ++p) {
    for (std::size_t i = 0; i < sought.count; ++i) {
      if (sought.bytes[i] == *p) return p;
    }
  }
  return end;
}

TEST(FirstOfSought, FindsTheFirstSoughtByteWhereverItFalls) {
  SoughtBytes sought;
  ASSERT_TRUE(sought_bytes_add(sought, '['));
  ASSERT_TRUE(sought_bytes_add(sought, '\x81'));
  const std::string plain(70, 'a');
  for (std::size_t size = 0; size <= plain.size(); ++size) {
    for (std::size_t from = 0; from <= size; ++from) {
      // No sought byte, then one at every place, then two.
      std::string text = plain.substr(0, size);
      EXPECT_EQ(first_of_sought(sought, text.data() + from, text.data() + size),
                text.data() + size);
      for (std::size_t at = 0; at < size; ++at) {
        text = plain.substr(0, size);
        text[at] = at % 2 == 0 ? '[' : '\x81';
        if (at + 3 < size) text[at + 3] = '[';
        const char* p = text.data() + from;
        const char* end = text.data() + size;
        ASSERT_EQ(first_of_sought(sought, p, end), by_bytes(sought, p, end))
            << "size " << size << ", from " << from << ", byte at " << at;
      }
    }
  }
}

TEST(FirstOfSought, HoldsFourBytesAtMost) {
  SoughtBytes sought;
  for (const char c : {'a', 'b', 'a', 'c', 'd'}) EXPECT_TRUE(sought_bytes_add(sought, c));
  EXPECT_EQ(sought.count, 4u);
  EXPECT_FALSE(sought_bytes_add(sought, 'e'));
  EXPECT_EQ(sought.count, 4u);
  const std::string text = "xxxxxxxxxxxxxxxxxxxxexxxxxxxxxxd";
  EXPECT_EQ(first_of_sought(sought, text.data(), text.data() + text.size()),
            text.data() + text.size() - 1);
  EXPECT_EQ(first_of_sought(SoughtBytes{}, text.data(), text.data() + text.size()),
            text.data() + text.size());
}

}  // namespace
