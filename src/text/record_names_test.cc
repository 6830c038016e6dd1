/*
 * Checks that the names made from a hash are recognised, bare and behind a folder, and that near
 * misses of the format are refused.
 */
#include "text/record_names.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordNames, TheNameMadeIsTheNameKnown) {
  // Zero needs the padding to sixteen digits: without it the name would be 15 characters shorter
  // and fail the length check.
  for (const std::uint64_t hash : {std::uint64_t{0}, std::uint64_t{0x0123456789abcdef},
                                   ~std::uint64_t{0}}) {
    const std::string name = run_record_name(hash);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.size(), 30u);  // ".mailsift-", sixteen digits, ".run"
    EXPECT_TRUE(names_a_run_record(name));
    EXPECT_TRUE(names_a_run_record("out/" + name));
  }
}

TEST(RecordNames, OnlyARecordsLastNameIsOne) {
  struct Case {
    const char* path;
    bool record;
    const char* why;
  };
  // The short names fail on length alone. With seventeen digits the last 30 bytes begin at
  // "mailsift-", and the "." before them is no separator, so that path is refused there.
  const Case cases[] = {
      {".mailsift-0123456789abcdef.run", true, "a record's name"},
      {".MAILSIFT-0123456789ABCDEF.RUN", true, "in any case, as Windows opens it"},
      {"D:.mailsift-0123456789abcdef.run", true, "behind a drive"},
      {"OUT\\.mailsift-0123456789abcdef.run", true, "behind a backslash"},
      {".mailsift-0123456789abcdef.run\\A.TXT", false, "a folder of that name is no record"},
      {".mailsift-0123456789abcde.run", false, "fifteen digits"},
      {".mailsift-0123456789abcdef0.run", false, "seventeen digits"},
      {".mailsift-0123456789abcdeg.run", false, "a letter that is no hex digit"},
      {".mailsift-0123456789abcdef.txt", false, "another extension"},
      {"mailsift-0123456789abcdef.run", false, "not hidden"},
      {"", false, "no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(names_a_run_record(c.path), c.record) << c.path;
  }
}

}  // namespace
