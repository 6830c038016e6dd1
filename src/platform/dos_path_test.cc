#include "platform/dos_path.h"
#include "platform/dos_files.h"
#include "platform/dos_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace {

struct DriveTable : ::testing::Test {
  ~DriveTable() override { (void)drive_table_load(nullptr); }
};

TEST_F(DriveTable, DefaultDrivesAreTheHostRoot) {
  EXPECT_EQ(drive_table_load(nullptr), std::nullopt);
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
      {"MAIL\\\x95\x5C.TXT", "MAIL/\xE8\xA1\xA8.TXT", "a trail 0x5C is part of its character"},
      {"\xB1\\x", "\xEF\xBD\xB1/x", "behind half-width katakana a backslash is a separator"},
      {"1:\\x", "1:/x", "only letters name drives"},
      {"A\\\\B/C\\", "A//B/C/", "either separator, empty names kept"},
      {"D:\\\\MAIL", "//MAIL", "an empty name behind the drive's root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(host_path(c.dos), c.host);
  }
}

TEST_F(DriveTable, MappedDrivesGoToTheirDirectories) {
  EXPECT_EQ(drive_table_load("D=/srv/mail;e=/mnt/e/;;"), std::nullopt);
  EXPECT_EQ(host_path("D:\\MAIL\\A.TXT"), "/srv/mail/MAIL/A.TXT");
  EXPECT_EQ(host_path("d:A.TXT"), "/srv/mail/A.TXT") << "either case names the drive";
  EXPECT_EQ(host_path("E:\\"), "/mnt/e");
  EXPECT_EQ(host_path("E:/x"), "/mnt/e/x");
  EXPECT_EQ(host_path("C:\\x"), "/x");
}

TEST_F(DriveTable, AMalformedEntryIsGivenBackAndMapsNothing) {
  struct Case {
    const char* mapping;
    const char* entry;
    const char* why;
  };
  const Case cases[] = {
      {"D:/srv/mail", "D:/srv/mail", "a colon for the equals sign"},
      {"D=/srv/mail;junk", "junk", "no equals sign behind a good entry"},
      {"DD=/srv", "DD=/srv", "a drive of two letters"},
      {"1=/srv", "1=/srv", "a drive that is no letter"},
      {"=/srv", "=/srv", "no drive"},
      {"F=", "F=", "an empty directory"},
      {"E=mnt/e;D=/srv", "E=mnt/e", "a relative directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(drive_table_load(c.mapping), c.entry);
    EXPECT_EQ(host_path("D:\\x"), "/x") << "the table is left empty";
  }
}

}  // namespace

// Names in the tests below: CP932 as the system holds them, UTF-8 as the host shows them.
#define HYO_CP932 "\x95\x5C"            // 表: its trail byte is 0x5C
#define HYO_UTF8 "\xE8\xA1\xA8"
#define JUSHIN_CP932 "\x8E\xF3\x90\x4D"  // 受信
#define JUSHIN_UTF8 "\xE5\x8F\x97\xE4\xBF\xA1"

namespace {

TEST(HostNames, CP932NamesBecomeUTF8AndOthersStayRaw) {
  struct Case {
    std::string dos;
    std::string host;
    const char* why;
  };
  const Case cases[] = {
      {"A.TXT", "A.TXT", "ASCII is the same in both"},
      {HYO_CP932 ".TXT", HYO_UTF8 ".TXT", "a kanji with a 0x5C trail byte"},
      {JUSHIN_CP932, JUSHIN_UTF8, "two kanji"},
      {"\xB1", "\xEF\xBD\xB1", "half-width katakana"},
      {"\x80.TXT", "\x80.TXT", "a byte that is no CP932 stays raw"},
      {"\x85\x40", "\x85\x40", "an unassigned double-byte code stays raw"},
      {"A\x95", "A\x95", "a lead byte without its trail stays raw"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "UTF-8 that CP932 cannot carry is a host name already"},
      {"\xE3\x80\x9C", "\xE3\x80\x9C", "UTF-8 whose CP932 form comes back as another character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(host_name(c.dos), c.host);
  }
}

TEST(HostNames, ArgumentsRoundTripThroughTheirDosText) {
  struct Case {
    std::string host;  // as typed
    std::string dos;   // as the system gets it
    std::string back;  // what host_path makes of it
    const char* why;
  };
  const Case cases[] = {
      {"INBOX.TXT", "INBOX.TXT", "INBOX.TXT", "ASCII"},
      {JUSHIN_UTF8 "/" HYO_UTF8 ".TXT", JUSHIN_CP932 "/" HYO_CP932 ".TXT",
       JUSHIN_UTF8 "/" HYO_UTF8 ".TXT", "Japanese names become CP932, name by name"},
      {JUSHIN_UTF8 "/caf\xC3\xA9", JUSHIN_CP932 "/caf\xC3\xA9", JUSHIN_UTF8 "/caf\xC3\xA9",
       "a name without CP932 form stays raw, its neighbour is converted"},
      {"\xC2\xA5.txt", "\xC2\xA5.txt", "\xC2\xA5.txt",
       "the yen sign would come back as a backslash: it stays raw"},
      {"\xE3\x80\x9C.txt", "\xE3\x80\x9C.txt", "\xE3\x80\x9C.txt",
       "the wave dash would come back as a full-width tilde: it stays raw"},
      {HYO_CP932 ".TXT", HYO_CP932 ".TXT", HYO_UTF8 ".TXT",
       "bytes that are no UTF-8 are taken as CP932 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string dos = dos_text_of_host(c.host);
    EXPECT_EQ(dos, c.dos);
    EXPECT_EQ(host_path("/nonexistent-mailsift-test/" + dos), "/nonexistent-mailsift-test/" + c.back);
  }
}

struct CaseLookup : ::testing::Test {
  CaseLookup() {
    forget_host_directories();
    for (const char* d : {"news", "Mixed", "Mixed/Sub", JUSHIN_UTF8}) ::mkdir(dir.at(d).c_str(), 0755);
    for (const char* f : {"news/a.txt", "MAILSIFT.INI", "mailsift.ini", "Mixed/Sub/File.txt",
                          JUSHIN_UTF8 "/Inbox.txt", HYO_CP932 ".TXT", "ZA.TXT", "az.txt"}) {
      write_file(dir.at(f), f);
    }
  }
  ~CaseLookup() override {
    (void)drive_table_load(nullptr);
    forget_host_directories();
  }
  ScratchDir dir;
  CurrentDirectory here{dir.path};
};

TEST_F(CaseLookup, NamesThatDoNotExistAsSpelledAreFoundInAnyCase) {
  ASSERT_EQ(drive_table_load(("D=" + dir.path).c_str()), std::nullopt);
  struct Case {
    std::string dos;
    std::string host;
    const char* why;
  };
  const Case cases[] = {
      {"mailsift.ini", "mailsift.ini", "the exact name wins over its variants"},
      {"mailsift.INI", "MAILSIFT.INI", "of two variants, the one that sorts first (upper case)"},
      {"NEWS\\A.TXT", "news/a.txt", "a directory and a file in another case"},
      {"NEWS\\B.TXT", "news/B.TXT", "a new file goes into the directory found, as spelled"},
      {"NEW\\DIR\\X.TXT", "NEW/DIR/X.TXT", "behind a missing directory everything is new"},
      {"mixed\\SUB\\file.TXT", "Mixed/Sub/File.txt", "every level"},
      {"za.txt", "ZA.TXT", "the first and the last letter, stored in upper case"},
      {"AZ.TXT", "az.txt", "the first and the last letter, stored in lower case"},
      {JUSHIN_CP932 "\\INBOX.TXT", JUSHIN_UTF8 "/Inbox.txt", "a Japanese directory"},
      {HYO_CP932 ".txt", HYO_CP932 ".TXT", "a name stored raw in CP932, in another case"},
      {"D:\\NEWS\\A.TXT", dir.path + "/news/a.txt", "behind a drive mapping"},
      {dir.path + "/NEWS/A.TXT", dir.path + "/news/a.txt", "a host path from the root"},
      {".\\NEWS\\..\\NEWS\\A.TXT", "./news/../news/a.txt", "dot names are taken as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(host_path(c.dos), c.host);
  }
}

TEST_F(CaseLookup, ExactPathsReadNoDirectoryAndVariantsAreReadOnce) {
  const long before = host_directory_scans();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(host_path("news\\a.txt"), "news/a.txt");
  EXPECT_EQ(host_directory_scans(), before) << "a path that exists as spelled reads no listing";
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(host_path("NEWS\\A.TXT"), "news/a.txt");
  EXPECT_EQ(host_directory_scans(), before + 2) << "the current directory and news/, once each";
}

TEST_F(CaseLookup, NewDestinationsDoNotReadTheirDirectoryAgain) {
  const long before = host_directory_scans();
  for (int i = 0; i < 100; ++i) {
    const std::string name = "NEWS\\N" + std::to_string(i) + ".TXT";
    DosWriter out;
    ASSERT_EQ(dos_open_destination(out, name.c_str()), OpenResult::opened) << name;
    EXPECT_TRUE(out.created);
    ASSERT_TRUE(dos_close_writer(out));
    EXPECT_TRUE(exists(dir.at("news/N" + std::to_string(i) + ".TXT")));
  }
  EXPECT_EQ(host_directory_scans(), before + 2) << "the current directory and news/, once each";
  DosWriter again;
  ASSERT_EQ(dos_open_destination(again, "news\\n5.txt"), OpenResult::opened);
  EXPECT_FALSE(again.created) << "what the run made is found in any case";
  ASSERT_TRUE(dos_close_writer(again));
}

TEST_F(CaseLookup, ADirectoryWrittenToLeadsTheNextFileInItUntilItChanges) {
  const auto open_new = [](const char* dos_path) {
    DosWriter out;
    const OpenResult opened = dos_open_destination(out, dos_path);
    const bool created = out.created;
    if (opened == OpenResult::opened) {
      EXPECT_TRUE(dos_close_writer(out));
    }
    return opened == OpenResult::opened && created;
  };
  // Files in a directory that exists as spelled, one after the other.
  ASSERT_TRUE(open_new("Mixed\\Sub\\N1.TXT"));
  ASSERT_TRUE(open_new("Mixed\\Sub\\N2.TXT"));
  EXPECT_TRUE(exists(dir.at("Mixed/Sub/N2.TXT")));
  // Another program renames the directory: the next file goes where the lookup finds it now.
  ASSERT_EQ(::rename(dir.at("Mixed/Sub").c_str(), dir.at("Mixed/sub").c_str()), 0);
  ASSERT_TRUE(open_new("Mixed\\Sub\\N3.TXT")) << "in one open, as without the hint";
  EXPECT_TRUE(exists(dir.at("Mixed/sub/N3.TXT")));
  // A directory found in another case leads nowhere: once the exact spelling is made, it wins.
  ASSERT_TRUE(open_new("NEWS\\N4.TXT"));
  EXPECT_TRUE(exists(dir.at("news/N4.TXT")));
  ::mkdir(dir.at("NEWS").c_str(), 0755);
  ASSERT_TRUE(open_new("NEWS\\N5.TXT"));
  EXPECT_TRUE(exists(dir.at("NEWS/N5.TXT")));
}

TEST_F(CaseLookup, WhatWasRememberedNeverHidesAChange) {
  EXPECT_EQ(host_path("NEWS\\C.TXT"), "news/C.TXT");
  EXPECT_EQ(host_path("LATER\\X"), "LATER/X");
  // Another process makes what the remembered listings lacked.
  write_file(dir.at("news/c.txt"), "");
  ::mkdir(dir.at("Later").c_str(), 0755);
  EXPECT_EQ(host_path("NEWS\\C.TXT"), "news/c.txt");
  EXPECT_EQ(host_path("LATER\\X"), "Later/X");
  // ... renames what a lookup found ...
  EXPECT_EQ(host_path("NEWS\\A.TXT"), "news/a.txt");
  ::rename(dir.at("news/a.txt").c_str(), dir.at("news/A.txt").c_str());
  EXPECT_EQ(host_path("NEWS\\A.TXT"), "news/A.txt");
  // ... and makes the exact spelling, which wins from then on.
  ::mkdir(dir.at("NEWS").c_str(), 0755);
  write_file(dir.at("NEWS/A.TXT"), "");
  EXPECT_EQ(host_path("NEWS\\A.TXT"), "NEWS/A.TXT");
  ::unlink(dir.at("NEWS/A.TXT").c_str());
  EXPECT_EQ(host_path("NEWS\\A.TXT"), "NEWS/A.TXT") << "the exact directory, a new file";
}

// A new destination is made at once only where the run's listing of its directory says so and
// the directory has not changed since; each of the other cases leaves the open to find out.
TEST_F(CaseLookup, ANameIsKnownNewOnlyByACurrentListingThatLacksIt) {
  EXPECT_EQ(host_path_known_new("news\\NEW.TXT", "news/NEW.TXT"), std::nullopt)
      << "no listing of news/ yet";
  ASSERT_EQ(host_path("NEWS\\A.TXT"), "news/a.txt");  // reads the listing of news/
  struct Case {
    const char* dos;
    const char* spelled;
    bool known_new;
    const char* why;
  };
  const Case cases[] = {
      {"news\\NEW.TXT", "news/NEW.TXT", true, "a name the listing lacks"},
      {"news\\A.TXT", "news/A.TXT", false, "a name the listing holds in another case"},
      {"news\\a.txt", "news/a.txt", false, "a name the listing holds as spelled"},
      {"Mixed\\NEW.TXT", "Mixed/NEW.TXT", false, "a directory not listed"},
      {"NEW.TXT", "NEW.TXT", false, "no directory in front"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto known = host_path_known_new(c.dos, c.spelled);
    EXPECT_EQ(known.has_value(), c.known_new);
    if (known) {
      EXPECT_EQ(*known, c.spelled);
    }
  }
  // Another program adds a name: the directory's time moves, and nothing is known any more.
  write_file(dir.at("news/other.txt"), "");
  EXPECT_EQ(host_path_known_new("news\\NEW.TXT", "news/NEW.TXT"), std::nullopt);
}

// Where a directory's time stamp does not move (a file system that keeps whole seconds, or
// two), a file that another program made there after the listing was read is still found:
// the run appends to it and keeps what it holds.
TEST_F(CaseLookup, AFileMadeBehindAnUnmovedTimeStampIsAppendedTo) {
  DosWriter first;
  ASSERT_EQ(dos_open_destination(first, "news\\N1.TXT"), OpenResult::opened);
  ASSERT_TRUE(dos_close_writer(first));
  ASSERT_TRUE(host_path_known_new("news\\N2.TXT", "news/N2.TXT").has_value());
  struct stat before {};
  ASSERT_EQ(::stat(dir.at("news").c_str(), &before), 0);
  write_file(dir.at("news/N2.TXT"), "theirs\r\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("news").c_str(), times, 0), 0);
  ASSERT_TRUE(host_path_known_new("news\\N2.TXT", "news/N2.TXT").has_value())
      << "the listing cannot tell";
  DosWriter second;
  ASSERT_EQ(dos_open_destination(second, "news\\N2.TXT"), OpenResult::opened);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.size_before, 8);
  ASSERT_TRUE(dos_close_writer(second));
  EXPECT_EQ(read_file(dir.at("news/N2.TXT")), "theirs\r\n");
}

// A directory is asked for as spelled first, and in any case where it is not there so; a new one
// is made as spelled where the listing says the name is new, and one that another program made
// meanwhile, behind a time stamp that did not move, fails to be made as it would after a lookup.
TEST_F(CaseLookup, DirectoriesAreFoundInAnyCaseAndMadeWhereTheListingSaysNew) {
  std::uint16_t attributes = 0;
  ASSERT_TRUE(dos_get_attributes("Mixed\\Sub", attributes));
  EXPECT_NE(attributes & kAttrDirectory, 0);
  ASSERT_TRUE(dos_get_attributes("MIXED\\SUB", attributes)) << "found in another case";
  EXPECT_NE(attributes & kAttrDirectory, 0);
  EXPECT_FALSE(dos_get_attributes("Mixed\\None", attributes));

  ASSERT_EQ(host_path("NEWS\\A.TXT"), "news/a.txt");  // reads the listing of news/
  ASSERT_TRUE(host_path_known_new("news\\Box", "news/Box").has_value());
  ASSERT_TRUE(dos_make_directory("news\\Box"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("news/Box").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  struct stat before {};
  ASSERT_EQ(::stat(dir.at("news").c_str(), &before), 0);
  ASSERT_EQ(::mkdir(dir.at("news/Late").c_str(), 0755), 0);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("news").c_str(), times, 0), 0);
  ASSERT_TRUE(host_path_known_new("news\\Late", "news/Late").has_value());
  EXPECT_FALSE(dos_make_directory("news\\Late"));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(dos_get_attributes("news\\Late", attributes));
  EXPECT_NE(attributes & kAttrDirectory, 0);
}

}  // namespace

namespace {

// Here a UNC name or a long path's prefix is a path from the root like any other.
TEST(DosRoot, TheWalkStartsBehindADriveOrALeadingSeparator) {
  struct Case {
    const char* path;
    std::size_t root;
    const char* why;
  };
  const Case cases[] = {
      {"NEWS\\A.TXT", 0, "relative to the current directory"},
      {"D:\\MAIL\\A.TXT", 3, "a drive's root"},
      {"D:MAIL\\A.TXT", 2, "a drive-relative name"},
      {"\\MAIL\\A.TXT", 1, "a backslash from the root"},
      {"/srv/mail", 1, "a host path from the root"},
      {"\\\\server\\share", 1, "no shares here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(dos_root_length(c.path), c.root) << c.path;
  }
}

}  // namespace
