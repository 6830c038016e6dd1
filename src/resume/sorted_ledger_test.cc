#include "resume/sorted_ledger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "platform/dos_reader.h"
#include "support/lock_waits.h"
#include "support/scratch_dir.h"
#include "text/record_names.h"

namespace {

TEST(SortedLedger, TextReadsBackAsItsEntriesSortedAndOnce) {
  const std::vector<InputIdentity> entries = {{1210, 0x7622671e06715c23}, {5, 0xff}, {1210, 0x1},
                                              {5, 0xff}};
  const std::string text = ledger_text(entries);
  EXPECT_EQ(text,
            "mailsift-sorted 1\n"
            "5 00000000000000ff\n"
            "1210 0000000000000001\n"
            "1210 7622671e06715c23\n");
  const auto back = ledger_entries(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, (std::vector<InputIdentity>{{5, 0xff}, {1210, 0x1}, {1210, 0x7622671e06715c23}}));
  EXPECT_EQ(ledger_entries("mailsift-sorted 1\n"), std::vector<InputIdentity>{}) << "no input yet";
}

TEST(SortedLedger, AnythingElseIsNoLedger) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty: a write that never finished is no ledger"},
      {"mailsift-sorted 2\n5 00000000000000ff\n", "another version"},
      {"mailsift-sorted 1\n5 00000000000000ff", "the last line without its end: cut short"},
      {"mailsift-sorted 1\r\n5 00000000000000ff\r\n", "CR LF: edited by hand"},
      {"mailsift-sorted 1\n5 0000000000000ff\n", "fifteen hex digits"},
      {"mailsift-sorted 1\n5 00000000000000fg\n", "a letter that is no hex digit"},
      {"mailsift-sorted 1\n0 00000000000000ff\n", "an empty input is never noted"},
      {"mailsift-sorted 1\n-5 00000000000000ff\n", "a negative size"},
      {"mailsift-sorted 1\n5  00000000000000ff\n", "two blanks"},
      {"mailsift-sorted 1\n5 00000000000000ff x\n", "a third field"},
      {"mailsift-sorted 1\n\n", "an empty line"},
      {"From: alice\n", "a mail where the ledger should be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(ledger_entries(c.text).has_value());
  }
}

// The identity of a file's content, through the reader a run opens it with.
std::optional<InputIdentity> identity_of_bytes(const ScratchDir& dir, const std::string& name,
                                               const std::string& bytes) {
  write_file(dir.at(name), bytes);
  return input_identity_of(dir.at(name).c_str());
}

TEST(SortedLedger, TheIdentityIsTheContentsNotTheName) {
  ScratchDir dir;
  const std::string big = std::string(300 * 1024, 'a');  // beyond both blocks read
  struct Case {
    std::string bytes;
    bool same;
    const char* why;
  };
  std::string front_changed = big;
  front_changed[10] = 'b';
  std::string back_changed = big;
  back_changed[big.size() - 10] = 'b';
  std::string grown = big + "a";
  const Case cases[] = {
      {big, true, "a copy under another name"},
      {front_changed, false, "a byte of the first block rewritten"},
      {back_changed, false, "a byte of the last block rewritten"},
      {grown, false, "a mail appended"},
      {big.substr(1), false, "a byte less"},
  };
  const std::optional<InputIdentity> original = identity_of_bytes(dir, "ORIGINAL.TXT", big);
  ASSERT_TRUE(original.has_value());
  EXPECT_EQ(original->size, static_cast<std::int64_t>(big.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<InputIdentity> other = identity_of_bytes(dir, "OTHER.TXT", c.bytes);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(*other == *original, c.same);
  }
  std::string small = "From: a\n\nbody\n";
  const auto one = identity_of_bytes(dir, "SMALL.TXT", small);
  small[9] = 'B';
  const auto two = identity_of_bytes(dir, "SMALL2.TXT", small);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two) << "a small file is read whole";
  EXPECT_FALSE(identity_of_bytes(dir, "EMPTY.TXT", "").has_value()) << "an empty input holds no mail";
  EXPECT_FALSE(input_identity_of(dir.at("MISSING.TXT").c_str()).has_value());
}

// A run over the output folder OUT of the scratch directory: start, what it holds, finish.
struct LedgerRun {
  explicit LedgerRun(const ScratchDir& dir, bool dry_run = false) : in(dir.path) {
    run_settings = RunSettings{};
    run_settings.dry_run = dry_run;
    (void)set_output_dir("OUT");
    ledger_start();
  }
  ~LedgerRun() { run_settings = RunSettings{}; }
  CurrentDirectory in;
};

constexpr InputIdentity kInput = {1210, 0x7622671e06715c23};
const std::string kLedger = "mailsift-sorted 1\n1210 7622671e06715c23\n";

TEST(SortedLedger, ARunNotesItsInputsAndTheNextKnowsThem) {
  ScratchDir dir;
  ::mkdir(dir.at("OUT").c_str(), 0777);
  {
    LedgerRun run(dir);
    EXPECT_FALSE(ledger_holds(kInput));
    ledger_add(kInput);
    EXPECT_TRUE(ledger_holds(kInput)) << "the same input twice in one run";
    EXPECT_FALSE(ledger_held_before(kInput)) << "this run sorted it, no earlier one";
    EXPECT_TRUE(ledger_finish());
  }
  EXPECT_EQ(read_file(dir.at("OUT/.mailsift-sorted")), kLedger);
  EXPECT_FALSE(exists(dir.at("OUT/.mailsift-sorted.new")));
  {
    LedgerRun run(dir, true);
    EXPECT_TRUE(ledger_holds(kInput)) << "a dry run reads it";
    EXPECT_TRUE(ledger_held_before(kInput)) << "an earlier run sorted it";
    ledger_add({7, 7});
    EXPECT_FALSE(ledger_held_before({7, 7}));
    EXPECT_TRUE(ledger_finish());
  }
  EXPECT_EQ(read_file(dir.at("OUT/.mailsift-sorted")), kLedger) << "and never writes it";
}

TEST(SortedLedger, WhatAnotherRunNotedMeanwhileIsKept) {
  ScratchDir dir;
  ::mkdir(dir.at("OUT").c_str(), 0777);
  {
    LedgerRun run(dir);
    ledger_add(kInput);
    write_file(dir.at("OUT/.mailsift-sorted"), "mailsift-sorted 1\n5 0000000000000005\n");
    EXPECT_TRUE(ledger_finish());
  }
  EXPECT_EQ(read_file(dir.at("OUT/.mailsift-sorted")),
            "mailsift-sorted 1\n5 0000000000000005\n1210 7622671e06715c23\n");
}

// Two runs end at once: the other holds the new ledger, written, not yet renamed, when this one
// comes to write its own. This run reads the ledger only in its turn, once the other renamed
// its bytes over it, and keeps the other's inputs beside its own; read before, it would write
// the ledger as it found it at its start, with this run's input alone.
TEST(SortedLedger, ARunEndingWithAnotherReadsTheLedgerInItsTurn) {
  ScratchDir dir;
  ::mkdir(dir.at("OUT").c_str(), 0777);
  const std::string ledger = dir.at("OUT/.mailsift-sorted");
  const std::string theirs = "mailsift-sorted 1\n5 0000000000000005\n";
  LedgerRun run(dir);
  ledger_add(kInput);
  struct Held {
    int fd = -1;
    ~Held() {
      if (fd >= 0) ::close(fd);
    }
  };
  std::future<bool> ours;
  // Declared behind the future, so let go before the future waits for the run: a failed
  // assertion never leaves the run waiting for the lock.
  Held other;
  other.fd = ::open((ledger + ".new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(other.fd, 0);
  ASSERT_EQ(::flock(other.fd, LOCK_EX), 0);
  ours = std::async(std::launch::async, [] { return ledger_finish(); });
  ASSERT_TRUE(came_to_a_lock(::getpid(), 60)) << "the run never waited for the other's turn";
  ASSERT_EQ(::write(other.fd, theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  ASSERT_EQ(std::rename((ledger + ".new").c_str(), ledger.c_str()), 0);
  ::close(other.fd);
  other.fd = -1;
  EXPECT_TRUE(ours.get());
  EXPECT_EQ(read_file(ledger), "mailsift-sorted 1\n5 0000000000000005\n1210 7622671e06715c23\n");
  EXPECT_FALSE(exists(ledger + ".new"));
}

TEST(SortedLedger, ADamagedLedgerIsSetAsideAndTrustedInNothing) {
  struct Case {
    const char* what;  // "link": a link to a file holding a ledger; "dir": a directory
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"file", "mailsift-sorted 1\n1210 7622671e0671", "cut short"},
      {"file", kLedger + std::string(kLedgerLimit, '1'), "larger than any ledger is read"},
      {"link", kLedger, "a planted link is not followed, whatever it points to"},
      {"dir", "", "a directory of its name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ::mkdir(dir.at("OUT").c_str(), 0777);
    const std::string ledger = dir.at("OUT/.mailsift-sorted");
    if (std::string_view(c.what) == "link") {
      write_file(dir.at("ELSEWHERE"), c.bytes);
      ASSERT_EQ(::symlink(dir.at("ELSEWHERE").c_str(), ledger.c_str()), 0);
    } else if (std::string_view(c.what) == "dir") {
      ASSERT_EQ(::mkdir(ledger.c_str(), 0777), 0);
    } else {
      write_file(ledger, c.bytes);
    }
    {
      LedgerRun dry(dir, true);
      EXPECT_FALSE(ledger_holds(kInput));
    }
    EXPECT_FALSE(exists(ledger + ".bad")) << "a dry run only says what the run would do";
    {
      LedgerRun run(dir);
      EXPECT_FALSE(ledger_holds(kInput));
      ledger_add({5, 5});
      EXPECT_TRUE(ledger_finish());
    }
    EXPECT_TRUE(exists(ledger + ".bad") || is_directory(ledger + ".bad"));
    EXPECT_EQ(read_file(ledger), "mailsift-sorted 1\n5 0000000000000005\n");
    if (std::string_view(c.what) == "link") {
      EXPECT_EQ(read_file(dir.at("ELSEWHERE")), c.bytes) << "the link's target is left alone";
    }
  }
}

// Whatever stands at the new file's name is never written through, and a leftover of a stopped
// run is taken up: the ledger is written whole and the name is gone behind it.
TEST(SortedLedger, WhatStandsAtTheNewNameIsNotWrittenThrough) {
  enum Planted { symlink_to_victim, hard_link_to_victim, leftover };
  struct Case {
    Planted planted;
    const char* why;
  };
  const Case cases[] = {
      {symlink_to_victim, "a symbolic link is not followed"},
      {hard_link_to_victim, "a file with another name (someone's mailbox) is not written into"},
      {leftover, "what a stopped run left is taken up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ::mkdir(dir.at("OUT").c_str(), 0777);
    write_file(dir.at("VICTIM"), "precious\n");
    const std::string fresh = dir.at("OUT/.mailsift-sorted.new");
    if (c.planted == symlink_to_victim) {
      ASSERT_EQ(::symlink(dir.at("VICTIM").c_str(), fresh.c_str()), 0);
    } else if (c.planted == hard_link_to_victim) {
      ASSERT_EQ(::link(dir.at("VICTIM").c_str(), fresh.c_str()), 0);
    } else {
      write_file(fresh, "a ledger cut short by a sto");
    }
    {
      LedgerRun run(dir);
      ledger_add(kInput);
      EXPECT_TRUE(ledger_finish());
    }
    EXPECT_EQ(read_file(dir.at("VICTIM")), "precious\n");
    EXPECT_EQ(read_file(dir.at("OUT/.mailsift-sorted")), kLedger);
    EXPECT_FALSE(exists(fresh));
  }
}

TEST(SortedLedger, ItsNamesTakeNoMail) {
  struct Case {
    const char* path;
    bool ledger;
    const char* why;
  };
  const Case cases[] = {
      {".mailsift-sorted", true, "the ledger"},
      {"OUT\\.MAILSIFT-SORTED", true, "in any case, behind a backslash"},
      {"D:.mailsift-sorted.new", true, "its new form, behind a drive"},
      {"OUT/.mailsift-sorted.bad", true, "its set-aside form"},
      {".mailsift-sorted\\A.TXT", false, "a folder of that name holds mail of its own"},
      {"mailsift-sorted", false, "not hidden"},
      {"\x95\\.mailsift-sorted", false, "0x5C behind a lead byte separates nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(names_the_sorted_ledger(c.path), c.ledger) << c.path;
  }
}

}  // namespace
