/*
 * Checks the dry run's forecasts against a real scratch directory. The directory walk is previewed
 * first and then really made, and the two results must agree. The other tests feed made and gone
 * names into the preview's memory and ask for them again under different spellings. That memory is
 * shared by the whole process and outlives a scratch directory, so each test, and each case of a
 * table, forgets it before starting.
 */
#include "output/mail_preview.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "output/directory_maker.h"
#include "platform/dos_path.h"
#include "support/scratch_dir.h"

namespace {

// Lists everything below root as paths relative to it, so that two snapshots compare as plain
// sets. A root that cannot be opened gives an empty set.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> names;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.insert(name);
    // Recursion needs no test for the entry's type: opendir fails on a regular file, which then
    // adds nothing below its own name.
    for (const std::string& below : tree(root + "/" + name)) names.insert(name + "/" + below);
  }
  ::closedir(dir);
  return names;
}

// The preview of the directory walk foretells the walk: the same result, and nothing made.
TEST(PreviewDirectoryPath, ForetellsMakeDirectoryPath) {
  struct Case {
    const char* path;   // on drive D:, the scratch directory
    const char* setup;  // a file in the way, when not null
    const char* why;
  };
  const Case cases[] = {
      {"D:\\MAIL\\1999\\05", nullptr, "three missing levels"},
      {"D:\\MAIL", nullptr, "one"},
      {"D:\\MAIL\\README.TXT\\X", "MAIL/README.TXT", "a file in the way"},
      {"D:\\README.TXT", "README.TXT", "the last component a file"},
      {"D:\\MAIL\\\\X", nullptr, "an empty component"},
      {"D:\\", nullptr, "the root alone"},
      {"D:/A/B", nullptr, "slashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    (void)drive_table_load(("D=" + dir.path).c_str());
    if (c.setup != nullptr) {
      ::mkdir(dir.at("MAIL").c_str(), 0777);
      write_file(dir.at(c.setup), "");
    }
    // Taken after the setup, so the file in the way and its directory count as already there.
    const std::set<std::string> before = tree(dir.path);
    preview_forget();
    // The preview must come before the real walk, which would create the very directories whose
    // absence is being tested.
    const int foretold = preview_directory_path(c.path);
    EXPECT_EQ(tree(dir.path), before) << "the preview made something";
    // Only success or failure is compared: any nonzero result of the real walk counts as -1.
    EXPECT_EQ(foretold, make_directory_path(c.path) == 0 ? 0 : -1);
    (void)drive_table_load(nullptr);
  }
  preview_forget();
}

TEST(PreviewDirectoryPath, RemembersWhatItWouldHaveMade) {
  ScratchDir dir;
  (void)drive_table_load(("D=" + dir.path).c_str());
  preview_forget();
  ASSERT_EQ(preview_directory_path("D:\\NEW\\SUB"), 0);
  EXPECT_TRUE(preview_exists("D:\\new\\sub")) << "found again in any case, as the lookup finds it";
  EXPECT_FALSE(preview_exists("D:\\NEW\\OTHER"));
  preview_note_made("D:\\NEW\\SUB\\A.TXT");
  EXPECT_EQ(preview_directory_path("D:\\NEW\\SUB\\A.TXT\\X"), -1) << "a file it would have made";
  EXPECT_EQ(preview_directory_path("D:\\NEW\\SUB\\X"), 0) << "below what it would have made";
  // Must stand before INBOX.TXT is written below; up to here every name lived in the preview's
  // memory alone.
  EXPECT_TRUE(tree(dir.path).empty());
  write_file(dir.at("INBOX.TXT"), "");
  EXPECT_TRUE(preview_exists("D:\\INBOX.TXT"));
  preview_note_gone("D:\\INBOX.TXT");
  EXPECT_FALSE(preview_exists("D:\\INBOX.TXT")) << "renamed away by the dry run";
  (void)drive_table_load(nullptr);
  preview_forget();
}

// What the dry run made or renamed away is found again under every name that leads to the same
// file, and under no name that leads elsewhere.
TEST(PreviewMemory, FollowsTheFileNotTheSpelling) {
  ScratchDir dir;
  ::mkdir(dir.at("SUB").c_str(), 0777);
  write_file(dir.at("SUB/IN.TXT"), "");
  CurrentDirectory here(dir.path);
  // Kept in a named string because the case table holds only a pointer to its characters.
  const std::string absolute = dir.path + "/SUB/IN.TXT";
  struct Case {
    const char* noted;                // made (or, when it exists, renamed away) by the dry run
    std::vector<const char*> same;    // other names of that file
    std::vector<const char*> others;  // names of other files
    const char* why;
  };
  const Case cases[] = {
      {"OUT.TXT", {"./OUT.TXT", "out.txt", "SUB/../OUT.TXT", "./SUB/../out.TXT"}, {"SUB/OUT.TXT"},
       "a new name in the current directory"},
      {"NEW/DIR/A.TXT", {"./new/dir/a.txt", "NEW/./DIR/A.TXT"}, {"NEW/A.TXT", "DIR/A.TXT"},
       "a new name below new directories"},
      {"SUB/IN.TXT", {"./SUB/IN.TXT", "SUB//IN.TXT", absolute.c_str()},
       {"IN.TXT", "SUB/IN2.TXT"}, "an existing file, by its identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    preview_forget();
    // The disk decides which note is made: the first two names are missing and become file, while
    // SUB/IN.TXT exists and becomes gone.
    const bool existed = preview_exists(c.noted);
    if (existed) {
      preview_note_gone(c.noted);
    } else {
      preview_note_made(c.noted);
    }
    const PreviewMade noted = existed ? PreviewMade::gone : PreviewMade::file;
    for (const char* name : c.same) EXPECT_EQ(preview_made(name), noted) << name;
    for (const char* name : c.others) EXPECT_EQ(preview_made(name), PreviewMade::nothing) << name;
  }
  EXPECT_TRUE(tree(dir.path) == std::set<std::string>({"SUB", "SUB/IN.TXT"})) << "nothing made";
  preview_forget();
}

}  // namespace
