/*
 * Checks make_directory_path against real directories in a scratch directory that the fixture maps
 * to drive D:. Paths are given in DOS form, in host form and relative to the current directory,
 * and the results are looked up by their host names. Failures are checked by return value and by
 * what is left on disk.
 */
#include "output/directory_maker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dos_path.h"
#include "platform/work_memory.h"
#include "support/scratch_dir.h"

namespace {

// Drive D: is the scratch directory.
struct DirectoryMakerTest : ::testing::Test {
  void SetUp() override { (void)drive_table_load(("D=" + dir.path).c_str()); }
  // The drive table and the memory setting outlive a test, so both are reset for the next one.
  void TearDown() override {
    (void)drive_table_load(nullptr);
    work_memory_fail_after(-1);
  }
  ScratchDir dir;
};

TEST_F(DirectoryMakerTest, MakesTheMissingDirectoriesOutsideIn) {
  ::mkdir(dir.at("MAIL").c_str(), 0777);
  // MAIL exists already, so only 1999 has to be made.
  EXPECT_EQ(make_directory_path("D:\\MAIL\\1999"), 0);
  EXPECT_TRUE(is_directory(dir.at("MAIL/1999")));
  EXPECT_EQ(make_directory_path("D:\\P\\Q\\R"), 0);
  EXPECT_TRUE(is_directory(dir.at("P/Q/R")));
  EXPECT_EQ(make_directory_path("D:/S/T"), 0) << "slashes separate too";
  EXPECT_TRUE(is_directory(dir.at("S/T")));
  EXPECT_EQ(make_directory_path((dir.path + "/U/V").c_str()), 0) << "a host path from the root";
  EXPECT_TRUE(is_directory(dir.at("U/V")));
  std::string rooted = dir.path + "\\W\\X";
  for (char& c : rooted) c = c == '/' ? '\\' : c;
  EXPECT_EQ(make_directory_path(rooted.c_str()), 0) << "a leading backslash is the root too";
  EXPECT_TRUE(is_directory(dir.at("W/X")));
}

TEST_F(DirectoryMakerTest, RelativePathsStartInTheCurrentDirectory) {
  CurrentDirectory here(dir.path);
  EXPECT_EQ(make_directory_path("MAIL\\1999"), 0);
  EXPECT_TRUE(is_directory(dir.at("MAIL/1999")));
}

TEST_F(DirectoryMakerTest, Failures) {
  write_file(dir.at("README.TXT"), "x");
  CurrentDirectory here(dir.path);
  struct Case {
    const char* path;
    const char* why;
  };
  // The walk refuses a root with nothing behind it, a component that is a file, and two separators
  // in a row. In the last row A is made before the empty component is met.
  const Case cases[] = {
      {"D:\\", "a drive prefix alone"},
      {"D:\\README.TXT\\X", "a file in the way"},
      {"A\\\\B", "an empty component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(make_directory_path(c.path), -1);
  }
  EXPECT_FALSE(exists(dir.at("README.TXT/X")));
  EXPECT_TRUE(is_directory(dir.at("A"))) << "directories made before a failure stay";
}

// The second byte of this Shift-JIS character has the value of a backslash; a search byte by byte
// would split the name there.
TEST_F(DirectoryMakerTest, ATrailByte5CDoesNotSplitAComponent) {
  EXPECT_EQ(make_directory_path("D:\\\x95\x5C\\X"), 0);
  EXPECT_TRUE(is_directory(dir.at("\xE8\xA1\xA8/X"))) << "the host name is UTF-8";
}

TEST_F(DirectoryMakerTest, NoWorkMemory) {
  work_memory_fail_after(0);
  // The work copy is taken before the walk starts, so nothing is made.
  EXPECT_EQ(make_directory_path("D:\\NEW"), -2);
  EXPECT_FALSE(exists(dir.at("NEW")));
}

}  // namespace
