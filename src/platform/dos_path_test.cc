#include "platform/dos_path.h"

#include <gtest/gtest.h>

namespace {

struct DriveTable : ::testing::Test {
  ~DriveTable() override { drive_table_load(nullptr); }
};

TEST_F(DriveTable, DefaultDrivesAreTheHostRoot) {
  drive_table_load(nullptr);
  struct Case {
    const char* dos;
    const char* host;
    const char* why;
  };
  const Case cases[] = {
      {"D:\\MAIL\\A.TXT", "/MAIL/A.TXT", "a drive path from the root"},
      {"D:A.TXT", "A.TXT", "a drive without a root: the current directory"},
      {"NEWS\\9905.TXT", "NEWS/9905.TXT", "a relative path"},
      {"\\MAIL\\A.TXT", "/MAIL/A.TXT", "a root without a drive"},
      {"/srv/mail/a.txt", "/srv/mail/a.txt", "host paths stay as typed"},
      {"MAIL\\\x95\x5C.TXT", "MAIL/\x95\x5C.TXT", "a trail 0x5C is part of its character"},
      {"\xB1\\x", "\xB1/x", "behind half-width katakana a backslash is a separator"},
      {"1:\\x", "1:/x", "only letters name drives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(host_path(c.dos), c.host);
  }
}

TEST_F(DriveTable, MappedDrivesGoToTheirDirectories) {
  drive_table_load("D=/srv/mail;e=/mnt/e/;junk;F=");
  EXPECT_EQ(host_path("D:\\MAIL\\A.TXT"), "/srv/mail/MAIL/A.TXT");
  EXPECT_EQ(host_path("d:A.TXT"), "/srv/mail/A.TXT") << "either case names the drive";
  EXPECT_EQ(host_path("E:\\"), "/mnt/e");
  EXPECT_EQ(host_path("E:/x"), "/mnt/e/x");
  EXPECT_EQ(host_path("F:\\x"), "/x") << "an empty mapping is no mapping";
  EXPECT_EQ(host_path("C:\\x"), "/x");
}

}  // namespace
