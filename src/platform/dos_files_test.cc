#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <future>

#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "support/lock_waits.h"
#include "support/scratch_dir.h"

namespace {

TEST(DosTime, PacksLocalTimeInTwoSecondSteps) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  pack_dos_time(926'676'005, date, time);  // 1999-05-14 10:00:05 UTC
  EXPECT_EQ(date, ((1999 - 1980) << 9) | (5 << 5) | 14);
  EXPECT_EQ(time, (10 << 11) | (0 << 5) | 2);
  // The seconds are halved when packed, 5 / 2 = 2, and doubled when unpacked, so 10:00:05 comes
  // back as 10:00:04.
  EXPECT_EQ(unpack_dos_time(date, time), 926'676'004);
  // Moment 0 lies in 1970, below the first year the words can hold, and takes the lower limit
  // instead of a negative year.
  pack_dos_time(0, date, time);
  EXPECT_EQ(date, (1 << 5) | 1) << "before 1980: 1980-01-01";
  EXPECT_EQ(time, 0);
}

// At the end of summer time the local hour from 02:00 to 03:00 comes twice: the same DOS words
// stand for two moments, and a time packed by the run unpacks to the moment it was.
TEST(DosTime, TheRepeatedHourUnpacksToTheMomentPacked) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Central Europe, without the zone files
  ::tzset();
  struct Case {
    std::time_t when;
    const char* why;
  };
  // The times all have even seconds, as an odd one would come back a second early whatever the
  // zone. The first two rows are 3600 seconds apart and pack to the same words.
  const Case cases[] = {
      {1'698'539'400, "2023-10-29 02:30 CEST, the first 02:30"},
      {1'698'543'000, "2023-10-29 02:30 CET, the second 02:30"},
      {1'679'794'200, "2023-03-26 03:30 CEST, behind the hour that summer time skips"},
      {1'700'000'000, "2023-11-14 23:13:20 CET, an ordinary winter time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    pack_dos_time(c.when, date, time);
    // Unpack before the next row is packed: the summer time flag is kept by the words, so the
    // second 02:30 overwrites the flag of the first.
    EXPECT_EQ(unpack_dos_time(date, time), c.when);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

TEST(DosFiles, ReadOnlyIsTheOwnerWriteBit) {
  ScratchDir dir;
  write_file(dir.at("a"), "x");
  std::uint16_t attributes = 0;
  ASSERT_TRUE(dos_get_attributes(dir.at("a").c_str(), attributes));
  EXPECT_EQ(attributes, 0);
  ::chmod(dir.at("a").c_str(), 0444);
  ASSERT_TRUE(dos_get_attributes(dir.at("a").c_str(), attributes));
  EXPECT_EQ(attributes, kAttrReadOnly);
  EXPECT_FALSE(dos_get_attributes(dir.at("b").c_str(), attributes));
  DosWriter out;
  EXPECT_EQ(dos_open_append(out, dir.at("a").c_str()), OpenResult::read_only)
      << "the writer refuses what the attribute calls read-only, root or not";
  ASSERT_TRUE(dos_get_attributes(dir.path.c_str(), attributes));
  // Masked, since the read-only bit of the scratch directory is not what is tested here.
  EXPECT_EQ(attributes & kAttrDirectory, kAttrDirectory);
}

TEST(DosFiles, RenameNeverReplaces) {
  ScratchDir dir;
  write_file(dir.at("a"), "a");
  write_file(dir.at("b"), "b");
  // The target exists, an error that does not lead to the hard link fallback, so the call returns
  // with both files in place. The rename of the same source to a free name below depends on that.
  EXPECT_FALSE(dos_rename(dir.at("a").c_str(), dir.at("b").c_str()));
  EXPECT_EQ(read_file(dir.at("b")), "b");
  EXPECT_TRUE(dos_rename(dir.at("a").c_str(), dir.at("c").c_str()));
  EXPECT_EQ(read_file(dir.at("c")), "a");
  EXPECT_FALSE(exists(dir.at("a")));
}

TEST(DosWriter, WritesLineFeedsAsCrLf) {
  ScratchDir dir;
  DosWriter out;
  ASSERT_EQ(dos_create_new(out, dir.at("n").c_str()), OpenResult::opened);
  EXPECT_TRUE(out.created);
  // Each line feed in the text becomes CR LF. For dos_write_line the last argument decides whether
  // a line end follows, so the file ends right after the d.
  dos_write(out, "a\nb\n");
  dos_write_line(out, "c", true);
  dos_write_line(out, "d", false);
  EXPECT_TRUE(dos_close_writer(out));
  EXPECT_EQ(read_file(dir.at("n")), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(dos_create_new(out, dir.at("n").c_str()), OpenResult::exists);
}

TEST(DosWriter, DiscardTakesTheMailBack) {
  ScratchDir dir;
  write_file(dir.at("old"), "kept\r\n");
  DosWriter out;
  ASSERT_EQ(dos_open_append(out, dir.at("old").c_str()), OpenResult::opened);
  dos_write(out, std::string(100000, 'x'));
  // Flushing first means that the discard has to cut text already written out, not just drop what
  // is still held in memory.
  ASSERT_TRUE(dos_flush(out));
  dos_discard(out);
  EXPECT_EQ(read_file(dir.at("old")), "kept\r\n");

  ASSERT_EQ(dos_create_new(out, dir.at("new").c_str()), OpenResult::opened);
  dos_write(out, "x");
  dos_discard(out);
  EXPECT_FALSE(exists(dir.at("new"))) << "a file this opening made goes again";
  // Opening for append does not make a missing file; it reports it as absent.
  EXPECT_EQ(dos_open_append(out, dir.at("new").c_str()), OpenResult::absent);
}

// A destination that ends in Ctrl-Z end marks is cut to the end of its text when it is opened,
// so that the mail appended stands where text mode reads; taking the mail back puts them back.
TEST(DosWriter, EndMarksAreTakenOffForTheMailAndPutBackWithIt) {
  struct Case {
    const char* why;
    std::string file;
    std::int64_t text_end;
    bool open_line;
  };
  const Case cases[] = {
      {"one mark behind a whole line", "kept\r\n\x1a", 6, false},
      {"marks behind an open line", "kept\x1a\x1a", 4, true},
      {"more marks than one read of the tail", "kept\r\n" + std::string(1500, '\x1a'), 6, false},
      {"nothing but marks", std::string(3, '\x1a'), 0, false},
      {"a mark inside the text is text mode's end, not an end mark", "a\x1a" "b\r\n", 5, false},
      {"no mark", "kept", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    write_file(dir.at("old"), c.file);
    DosWriter out;
    ASSERT_EQ(dos_open_append(out, dir.at("old").c_str()), OpenResult::opened);
    EXPECT_EQ(out.size_before, c.text_end);
    EXPECT_EQ(out.ends_open_line, c.open_line);
    EXPECT_EQ(dos_ends_open_line(dir.at("old").c_str()), c.open_line) << "as the dry run sees it";
    dos_write(out, "mail\n");
    ASSERT_TRUE(dos_flush(out));
    EXPECT_EQ(read_file(dir.at("old")), c.file.substr(0, static_cast<std::size_t>(c.text_end)) + "mail\r\n");
    EXPECT_EQ(dos_discard(out), -1);
    EXPECT_EQ(read_file(dir.at("old")), c.file) << "taken back whole, the marks too";

    ASSERT_EQ(dos_open_append(out, dir.at("old").c_str()), OpenResult::opened);
    dos_write(out, "mail\n");
    ASSERT_TRUE(dos_flush(out));
    dos_piece_kept(out);
    dos_write(out, "next\n");
    ASSERT_TRUE(dos_flush(out));
    EXPECT_EQ(dos_discard(out), -1);
    EXPECT_EQ(read_file(dir.at("old")), c.file.substr(0, static_cast<std::size_t>(c.text_end)) + "mail\r\n")
        << "a mail written stays in the text, and the marks stay off";
  }
}

// A mail whose closing failed is taken back after the lock is gone; meanwhile another run may
// have appended its own mail, which must survive.
TEST(DosWriter, DiscardAfterTheClosingCutsNoLaterMail) {
  struct Case {
    bool created;
    bool another_mail_behind;
    bool file_remains;
    const char* remains;
  };
  // Without a later mail our bytes go, and so does the file if we created it. With one behind it,
  // our mail stays in the file, because cutting back to the old length would take theirs along.
  const Case cases[] = {
      {false, false, true, "kept\r\n"},
      {false, true, true, "kept\r\nours\r\ntheirs\r\n"},
      {true, false, false, ""},
      {true, true, true, "ours\r\ntheirs\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.at("mail");
    if (!c.created) write_file(path, "kept\r\n");
    DosWriter ours;
    ASSERT_EQ(c.created ? dos_create_new(ours, path.c_str()) : dos_open_append(ours, path.c_str()),
              OpenResult::opened);
    dos_write(ours, "ours\n");
    ASSERT_TRUE(dos_close_writer(ours));
    if (c.another_mail_behind) {
      DosWriter theirs;
      ASSERT_EQ(dos_open_append(theirs, path.c_str()), OpenResult::opened);
      dos_write(theirs, "theirs\n");
      ASSERT_TRUE(dos_close_writer(theirs));
    }
    // The writer is closed already, yet must still know where its mail began and whether it
    // created the file.
    dos_discard(ours);
    EXPECT_EQ(exists(path), c.file_remains) << c.created << c.another_mail_behind;
    if (c.file_remains) {
      EXPECT_EQ(read_file(path), c.remains) << c.created << c.another_mail_behind;
    }
  }
}

// A run takes back the mail of a file it created while another run has the file open and waits
// for its lock: the waiting run must not write into the removed file, but make it anew, and
// must not take the first run's place as creator of a file that holds its mail.
TEST(DosWriter, ATakenBackNewFileIsMadeAnewByTheRunThatWaitedForIt) {
  ScratchDir dir;
  const std::string path = dir.at("mail");
  DosWriter ours;
  ASSERT_EQ(dos_create_new(ours, path.c_str()), OpenResult::opened);
  dos_write(ours, "ours\n");
  ASSERT_TRUE(dos_flush(ours));
  std::future<std::pair<OpenResult, DosWriter>> theirs = std::async(std::launch::async, [&] {
    DosWriter w;
    const OpenResult result = dos_open_destination(w, path.c_str());
    return std::make_pair(result, std::move(w));
  });
  // On a busy machine the second thread may start late: wait for its lock request for a
  // while. Should it never come, our lock goes first, so that the thread ends and the future,
  // whose destructor waits for it, cannot hang the test.
  if (!came_to_a_lock(::getpid(), 60)) {
    dos_discard(ours);
    theirs.wait();
    FAIL() << "the second opening never waited for the lock";
  }
  EXPECT_EQ(dos_discard(ours), -1);
  auto [result, writer] = theirs.get();
  ASSERT_EQ(result, OpenResult::opened);
  EXPECT_TRUE(writer.created) << "the file was made anew";
  dos_write(writer, "theirs\n");
  ASSERT_TRUE(dos_close_writer(writer));
  EXPECT_EQ(read_file(path), "theirs\r\n");
}

TEST(DosWriter, SeesAnOpenLastLineThatAnotherProgramLeft) {
  ScratchDir dir;
  const std::string path = dir.at("mail");
  DosWriter out;
  ASSERT_EQ(dos_create_new(out, path.c_str()), OpenResult::opened);
  dos_write(out, "ours\n");
  ASSERT_TRUE(dos_close_writer(out));
  ASSERT_EQ(dos_open_append(out, path.c_str()), OpenResult::opened);
  EXPECT_FALSE(out.ends_open_line) << "as we left it";
  // No line feed at the end, so the next opening finds the last line open.
  dos_write(out, "torn");
  ASSERT_TRUE(dos_close_writer(out));
  ASSERT_EQ(dos_open_append(out, path.c_str()), OpenResult::opened);
  EXPECT_TRUE(out.ends_open_line) << "our own mail without a line end";
  ASSERT_TRUE(dos_close_writer(out));
  // The change goes around the writer, so the next opening must look at the file as it is now; an
  // answer remembered from our last closing would be wrong here and again after the next change.
  write_file(path, read_file(path) + "\r\n");  // another program ends the line
  ASSERT_EQ(dos_open_append(out, path.c_str()), OpenResult::opened);
  EXPECT_FALSE(out.ends_open_line);
  ASSERT_TRUE(dos_close_writer(out));
  write_file(path, read_file(path) + "more");  // and leaves one open
  ASSERT_EQ(dos_open_append(out, path.c_str()), OpenResult::opened);
  EXPECT_TRUE(out.ends_open_line);
  ASSERT_TRUE(dos_close_writer(out));
}

TEST(DosWriter, ReportsAFullDisk) {
  DosWriter out;
  // This device opens normally but fails each write with a disk full error, so the failure can
  // show only once text is sent out; the test expects it from dos_flush.
  ASSERT_EQ(dos_open_append(out, "/dev/full"), OpenResult::opened);
  dos_write(out, "mail\n");
  EXPECT_FALSE(dos_flush(out));
  dos_discard(out);
}

TEST(DosWriter, KnowsTheInputFile) {
  ScratchDir dir;
  write_file(dir.at("in"), "x\n");
  DosReader in;
  ASSERT_TRUE(dos_open_read(in, dir.at("in").c_str()));
  DosWriter out;
  // Opening the input as a destination succeeds, so the caller has to ask dos_same_file before it
  // appends to the file it is reading.
  ASSERT_EQ(dos_open_append(out, dir.at("in").c_str()), OpenResult::opened);
  EXPECT_TRUE(dos_same_file(out, in));
  EXPECT_TRUE(dos_close_writer(out));
  ASSERT_EQ(dos_create_new(out, dir.at("other").c_str()), OpenResult::opened);
  EXPECT_FALSE(dos_same_file(out, in));
  EXPECT_TRUE(dos_close_writer(out));
  dos_close(in);
}

}  // namespace
