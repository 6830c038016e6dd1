// The plan's bytes are the bytes a run writes: whatever a run appends to a destination must be
// the separator and the mail's own bytes as plan_separator and plan_mail_bytes give them, and
// both must leave the input at the same place.
#include "output/mail_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "output/mail_preview.h"
#include "output/mail_writer.h"
#include "output/mail_store.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "support/scratch_dir.h"
#include "support/split_outcome.h"
#include "text/sjis.h"

namespace {

bool collect(void* context, std::string_view stored, bool) {
  static_cast<std::string*>(context)->append(stored);
  return true;
}

struct Planned {
  std::string separator;
  std::string bytes;
  std::int64_t behind = -1;
};

// The dry run's plan of the mailbox's first mail, its bytes gathered piece by piece.
Planned plan_first_mail(const std::string& mailbox) {
  Planned planned;
  DosReader in;
  EXPECT_TRUE(dos_open_read(in, mailbox.c_str()));
  MailPlan plan;
  preview_forget();
  FilledPaths filled;
  const MailToPlan mail{0, "OUT.TXT", &mail_date, nullptr};
  plan_mail(plan, mail, plan_settings(run_settings), filled, dry_run_view(), dos_file_id(in));
  EXPECT_FALSE(plan.refused);
  std::array<char, 5> room;
  planned.separator = plan_separator(plan, room);
  EXPECT_TRUE(plan_mail_bytes(in, plan, {&planned.bytes, collect}));
  planned.behind = dos_tell(in);
  dos_close(in);
  preview_forget();
  return planned;
}

TEST(MailPlanBytes, AreWhatTheRunWrites) {
  const std::string long_line(70000, 'h');
  struct Case {
    std::string ini;          // the cut-header list, if any
    std::string mailbox;
    const char* destination;  // bytes of OUT.TXT before the run; nullptr: it does not exist
    std::string separator;    // what the plan puts in front
    const char* why;
  };
  const Case cases[] = {
      {"", "From: a\r\nReceived: x\r\n\r\nbody\r\n\x0c\r\nnext\r\n", nullptr, "",
       "CR LF lines, a Received: line dropped, a new file without a separator"},
      {"", "From: a\nReceived: x\n\nbody\n\x0c\nnext\n", "old\r\n", "\x0c\r\n",
       "LF lines get CR LF; an existing file gets the delimiter line"},
      {"", "From: a\r\n\r\nbody\r\n", "torn", "\r\n\x0c\r\n",
       "a torn last line is ended before the delimiter line; the mail ends the text"},
      {"", "From: a\rb\r\n\r\nbo\rdy\r\n\x0c\r\n", nullptr, "", "a CR inside a line is dropped"},
      {"", "Received: " + long_line + "\r\nFrom: a\r\n\r\n" + long_line + "\r\n\x0c\r\n", nullptr, "",
       "a dropped header line longer than the reader holds, all its pieces"},
      {"CUTHEADER=From:\r\nCUTHEADER=X-\r\n",
       "From: a\r\nTo: b\r\nX-A: " + long_line + "\r\n\r\nbody\r\n\x0c\r\n", nullptr, "",
       "a list of kept headers; a kept long line"},
      {"CUTHEADER=!To:\r\n", "From: a\r\nTo: b\r\nbody without an empty line\r\n\x0c\r\nnext\r\n",
       nullptr, "", "an exclusion entry, and a mail without an empty line"},
      {"", "From: a\r\n\r\nlast line\x1A" "after\r\n", nullptr, "", "Ctrl-Z ends the text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n" + c.ini, dir.path));
    const std::string mailbox = dir.at("IN.TXT");
    write_file(mailbox, c.mailbox);
    if (c.destination != nullptr) write_file(dir.at("OUT.TXT"), c.destination);
    CurrentDirectory here(dir.path);
    const Planned planned = plan_first_mail(mailbox);
    EXPECT_EQ(planned.separator, c.separator);

    DosReader in;
    ASSERT_TRUE(dos_open_read(in, mailbox.c_str()));
    ASSERT_EQ(write_mail(in, 0, "OUT.TXT"), 0);
    EXPECT_EQ(dos_tell(in), planned.behind) << "where the input is left";
    dos_close(in);
    ASSERT_EQ(close_destinations(), 0);
    const std::string before = c.destination != nullptr ? c.destination : "";
    EXPECT_EQ(read_file(dir.at("OUT.TXT")), before + planned.separator + planned.bytes);
  }
}

// A sink that refuses stops the copy at once: a failed write is not followed by more reading.
TEST(MailPlanBytes, StopWhenTheSinkRefuses) {
  ScratchDir dir;
  ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n", dir.path));
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "line " + std::to_string(i) + "\r\n";
  write_file(dir.at("IN.TXT"), "From: a\r\n\r\n" + body + "\x0c\r\n");
  DosReader in;
  ASSERT_TRUE(dos_open_read(in, dir.at("IN.TXT").c_str()));
  MailPlan plan;
  plan.delimiter = run_settings.delimiter;
  plan.cut_headers = run_settings.cut_headers.data();
  int calls = 0;
  const StoredSink refusing = {&calls, [](void* context, std::string_view, bool) {
                                 ++*static_cast<int*>(context);
                                 return false;
                               }};
  EXPECT_TRUE(plan_mail_bytes(in, plan, refusing));
  EXPECT_EQ(calls, 1);
  dos_close(in);
}

// The plan decides from what it is handed alone, and says nothing: the path from the settings
// and the date, the refusal as a value, the separator from what the opening found.
TEST(MailPlanDecides, FromWhatItIsHanded) {
  struct Case {
    const char* destination;
    const char* output_dir;
    const char* month;         // the mail's month; nullptr: it has none
    OpenResult answer;
    DestinationFound found;
    bool refused;
    Msg refusal;
    const char* path;          // "" when it could not be built
    std::string separator;
    const char* why;
  };
  const Case cases[] = {
      {"A%yy%m.TXT", "out/", "05", OpenResult::opened, {true, false, false, true, 0}, false,
       Msg::destination_open_failed, "out/A199905.TXT", "", "the macros from the date handed in"},
      {"/abs/A.TXT", "out/", "05", OpenResult::opened, {false, true, false, false, 0}, false,
       Msg::destination_open_failed, "/abs/A.TXT", "\r\n\x0c\r\n",
       "a path from the root stands alone; an open last line is ended first"},
      {"A.TXT", "", "05", OpenResult::read_only, {}, true, Msg::permission_denied, "A.TXT", "",
       "a read-only file"},
      {"A.TXT", "", "05", OpenResult::failed, {false, false, false, false, 21}, true,
       Msg::destination_open_failed, "A.TXT", "", "a failure keeps its errno"},
      {"A.TXT", "", "05", OpenResult::is_input, {}, true, Msg::destination_is_input, "A.TXT", "",
       "the input itself"},
      {"%m.TXT", "", nullptr, OpenResult::opened, {}, true, Msg::macro_m_failed, "", "",
       "a month the mail lacks"},
      {"A|B.TXT", "", "05", OpenResult::opened, {}, true, Msg::destination_name_refused, "", "",
       "a name Windows takes for a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MailDate date;
    date.year = {'1', '9', '9', '9', '\0'};
    date.month = c.month;
    const PlanSettings settings{c.output_dir, 0x0C, nullptr};
    FilledPaths filled;
    MailPlan plan;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    plan_begin(plan, {7, c.destination, &date, nullptr}, settings, filled);
    if (!plan.refused) plan_found(plan, c.answer, c.found);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plan.start, 7);
    EXPECT_EQ(plan.refused, c.refused);
    if (c.refused) {
      EXPECT_EQ(plan.refusal, c.refusal);
    }
    EXPECT_EQ(plan.has_path, c.path[0] != '\0');
    if (plan.has_path) {
      EXPECT_STREQ(plan.path.data(), c.path);
    }
    if (c.answer == OpenResult::failed) {
      EXPECT_EQ(plan.refusal_error, c.found.error);
    }
    if (!plan.refused) {
      EXPECT_EQ(plan.creates, c.found.created);
      EXPECT_EQ(plan.makes_directories, c.found.created && c.found.directories_made);
      std::array<char, 5> room;
      EXPECT_EQ(std::string(plan_separator(plan, room)), c.separator);
    }
  }
}

}  // namespace

namespace {

// A destination tree that exists only in the test: names as the lookup in any case finds them,
// each with what it is. A name not in the tree is missing. Every look is counted, so that a plan
// that looks at what it need not, or at nothing, shows.
struct FakeEntry {
  const char* name;
  DestinationSeen seen;
  bool ends_open_line = false;
};
struct FakeTree {
  std::vector<FakeEntry> entries;
  std::vector<std::string> looked;
};

bool same_in_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && begins_with_nocase(a, b);
}

const FakeEntry* fake_entry(const FakeTree& tree, const char* path) {
  for (const FakeEntry& entry : tree.entries) {
    if (same_in_any_case(entry.name, path)) return &entry;
  }
  return nullptr;
}

DestinationSeen fake_look(void* context, const char* path, const DosFileId&) {
  auto& tree = *static_cast<FakeTree*>(context);
  tree.looked.emplace_back(path);
  const FakeEntry* entry = fake_entry(tree, path);
  if (entry != nullptr) return entry->seen;
  DestinationSeen missing;
  missing.missing = true;
  return missing;
}

bool fake_ends_open_line(void* context, const char* path) {
  const FakeEntry* entry = fake_entry(*static_cast<FakeTree*>(context), path);
  return entry != nullptr && entry->ends_open_line;
}

DestinationSeen directory(bool writable) {
  DestinationSeen seen;
  seen.exists = seen.directory = true;
  seen.may_write = seen.may_read_write = writable;
  return seen;
}

DestinationSeen file() {
  DestinationSeen seen;
  seen.exists = seen.takes_mail = seen.may_write = seen.may_read_write = true;
  return seen;
}

DestinationSeen read_only_file() {
  DestinationSeen seen = file();
  seen.read_only = true;
  seen.may_write = seen.may_read_write = false;
  return seen;
}

DestinationSeen input_file() {
  DestinationSeen seen = file();
  seen.is_input = true;
  return seen;
}

DestinationSeen fifo() {
  DestinationSeen seen = file();
  seen.takes_mail = false;
  return seen;
}

DestinationSeen null_device() {
  DestinationSeen seen = file();
  seen.device = true;
  return seen;
}

DestinationSeen dangling_link() {
  DestinationSeen seen;
  seen.exists = seen.link = true;
  return seen;
}

DestinationSeen refused_look(int error) {
  DestinationSeen seen;
  seen.error = error;
  return seen;
}

}  // namespace

// The plan decides what the opening would find from the view alone: each refusal with its
// reason, a file made with the directories in front of it, appended behind an open last line, a
// device that drops the mail, a name found in another case.
TEST(MailPlanDecides, FromTheViewOfTheTree) {
  struct Case {
    const char* destination;
    std::vector<FakeEntry> tree;  // "." is there, writable, unless the case says otherwise
    bool refused;
    Msg refusal;
    int error;                    // the reason's errno, for destination_open_failed
    bool creates;
    bool makes_directories;
    std::size_t directories_from, directories_to;
    bool drops;
    std::string separator;
    const char* why;
  };
  const DestinationSeen here = directory(true);
  const Case cases[] = {
      {"A.TXT", {{".", here}}, false, Msg::destination_open_failed, 0, true, false, 0, 0, false, "",
       "a new file in a writable directory"},
      {"A.TXT", {{".", here}, {"A.TXT", file()}}, false, Msg::destination_open_failed, 0, false,
       false, 0, 0, false, "\x0c\r\n", "an existing file: the delimiter line in front"},
      {"A.TXT", {{".", here}, {"A.TXT", file(), true}}, false, Msg::destination_open_failed, 0,
       false, false, 0, 0, false, "\r\n\x0c\r\n", "its last line open: ended first"},
      {"a.txt", {{".", here}, {"A.TXT", file(), true}}, false, Msg::destination_open_failed, 0,
       false, false, 0, 0, false, "\r\n\x0c\r\n", "the file the lookup finds in another case"},
      {"NEW\\SUB\\A.TXT", {{".", here}}, false, Msg::destination_open_failed, 0, true, true, 3, 7,
       false, "", "made with both directories in front of it"},
      {"new\\SUB\\A.TXT", {{".", here}, {"NEW", here}}, false, Msg::destination_open_failed, 0,
       true, true, 7, 7, false, "", "an existing directory in another case, one made behind it"},
      {"/dev/null", {{"/dev", directory(false)}, {"/dev/null", null_device()}}, false,
       Msg::destination_open_failed, 0, false, false, 0, 0, true, "\x0c\r\n",
       "a device keeps nothing: the mail is dropped"},
      {"A.TXT", {{".", here}, {"A.TXT", read_only_file()}}, true, Msg::permission_denied, 0, false,
       false, 0, 0, false, "", "a read-only file"},
      {"A.TXT", {{".", here}, {"A.TXT", input_file()}}, true, Msg::destination_is_input, 0, false,
       false, 0, 0, false, "", "the input itself"},
      {"A.TXT", {{".", here}, {"A.TXT", directory(true)}}, true, Msg::destination_open_failed,
       EISDIR, false, false, 0, 0, false, "", "a directory"},
      {"A.TXT", {{".", here}, {"A.TXT", fifo()}}, true, Msg::destination_open_failed, EINVAL,
       false, false, 0, 0, false, "", "a FIFO"},
      {"A.TXT", {{".", here}, {"A.TXT", dangling_link()}}, true, Msg::destination_open_failed,
       EEXIST, false, false, 0, 0, false, "", "a link to nothing in the way"},
      {"A.TXT", {{".", directory(false)}}, true, Msg::destination_open_failed, EACCES, false,
       false, 0, 0, false, "", "a directory that may not be written"},
      {"NEW\\A.TXT", {{".", directory(false)}}, true, Msg::destination_open_failed, EACCES, false,
       false, 0, 0, false, "", "a directory that cannot be made"},
      {"F\\A.TXT", {{".", here}, {"F", file()}}, true, Msg::destination_open_failed, ENOTDIR,
       false, false, 0, 0, false, "", "a file in the way of a directory"},
      {"NEW\\\\SUB\\A.TXT", {{".", here}}, true, Msg::destination_open_failed, ENOENT, false,
       false, 3, 3, false, "", "a directory made, then an empty name: the first stays made"},
      {"D\\X\\A.TXT", {{".", here}, {"D", here}, {"D\\X", refused_look(EACCES)}}, true,
       Msg::destination_open_failed, EACCES, false, false, 0, 0, false, "",
       "a directory that may not be looked into"},
      {"LONG.TXT", {{".", here}, {"LONG.TXT", refused_look(ENAMETOOLONG)}}, true,
       Msg::destination_open_failed, ENAMETOOLONG, false, false, 0, 0, false, "",
       "a name the system refuses to look at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeTree tree{c.tree, {}};
    const DestinationView view{&tree, fake_look, fake_ends_open_line};
    MailDate date;
    FilledPaths filled;
    MailPlan plan;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    plan_mail(plan, {7, c.destination, &date, nullptr}, {"", 0x0C, nullptr}, filled, view,
              DosFileId{1, 2});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(tree.looked.empty());
    EXPECT_STREQ(plan.path.data(), c.destination) << "the path as the INI file spells it";
    EXPECT_EQ(plan.refused, c.refused);
    if (c.refused) {
      EXPECT_EQ(plan.refusal, c.refusal);
      EXPECT_EQ(plan.refusal_read_only, c.refusal == Msg::permission_denied);
      if (c.refusal == Msg::destination_open_failed) {
        EXPECT_EQ(plan.refusal_error, c.error);
      }
    }
    EXPECT_EQ(plan.creates, c.creates);
    EXPECT_EQ(plan.appended, !c.refused && !c.creates);
    EXPECT_EQ(plan.makes_directories, c.makes_directories);
    EXPECT_EQ(plan.directories_from, c.directories_from);
    EXPECT_EQ(plan.directories_to, c.directories_to);
    EXPECT_EQ(plan.drops, c.drops);
    std::array<char, 5> room;
    EXPECT_EQ(std::string(plan_separator(plan, room)), c.separator);
  }
}

namespace {

// The plan that the run's store begins a mail with: made from what its opening found.
MailPlan g_run_plan;
MailBegun (*g_run_begin)(const MailStore&, MailPlan&, int, DosReader&, StoredSink&) = nullptr;

MailBegun noting_begin(const MailStore& store, MailPlan& plan, int planned, DosReader& in,
                       StoredSink& sink) {
  g_run_plan = plan;
  return g_run_begin(store, plan, planned, in, sink);
}

}  // namespace

// The disk's view foresees what the run's opening finds, on a real tree of every kind of
// destination a run meets.
TEST(MailPlanDecides, OverTheDiskAsTheRunFindsIt) {
  struct Case {
    const char* destination;
    bool refused;
    const char* why;
  };
  const Case cases[] = {
      {"NEW.TXT", false, "a new file"},
      {"A\\B\\NEW.TXT", false, "a new file in new directories"},
      {"OLD.TXT", false, "an existing file, its last line ended"},
      {"OPEN.TXT", false, "an existing file, its last line open"},
      {"ZOPEN.TXT", false, "an open last line in front of Ctrl-Z end marks"},
      {"ZENDED.TXT", false, "an ended last line in front of a Ctrl-Z end mark"},
      {"open.txt", false, "a file in another case"},
      {"/dev/null", false, "a device"},
      {"DIR.TXT", true, "a directory"},
      {"FIFO.TXT", true, "a FIFO"},
      {"RO.TXT", true, "a read-only file"},
      {"IN.TXT", true, "the input itself"},
      {"OLD.TXT\\X.TXT", true, "a file in the way of a directory"},
      {"LINK.TXT", true, "a link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n", dir.path));
    write_file(dir.at("IN.TXT"), "From: a\r\n\r\nbody\r\n\x0c\r\nnext\r\n");
    write_file(dir.at("OLD.TXT"), "old\r\n");
    write_file(dir.at("OPEN.TXT"), "torn");
    write_file(dir.at("ZOPEN.TXT"), "torn\x1a\x1a");
    write_file(dir.at("ZENDED.TXT"), "old\r\n\x1a");
    write_file(dir.at("RO.TXT"), "old\r\n");
    ASSERT_EQ(::chmod(dir.at("RO.TXT").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir(dir.at("DIR.TXT").c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo(dir.at("FIFO.TXT").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("NOWHERE", dir.at("LINK.TXT").c_str()), 0);
    CurrentDirectory here(dir.path);
    forget_host_directories();
    DosReader in;
    ASSERT_TRUE(dos_open_read(in, "IN.TXT"));
    const MailToPlan mail{0, c.destination, &mail_date, nullptr};
    FilledPaths filled;
    MailPlan foreseen;
    plan_mail(foreseen, mail, plan_settings(run_settings), filled, disk_view(), dos_file_id(in));

    MailStore store = local_files_store(nullptr);
    g_run_begin = store.begin;
    store.begin = noting_begin;
    g_run_plan = MailPlan{};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = store_mail(store, in, mail, plan_settings(run_settings));
    (void)::testing::internal::GetCapturedStdout();
    (void)::testing::internal::GetCapturedStderr();
    dos_close(in);
    EXPECT_EQ(close_destinations(), 0);
    EXPECT_EQ(status, c.refused ? -1 : 0);
    EXPECT_EQ(foreseen.refused, c.refused);
    EXPECT_EQ(foreseen.refused, g_run_plan.refused);
    EXPECT_EQ(foreseen.refusal, g_run_plan.refusal);
    if (foreseen.refusal == Msg::destination_open_failed) {
      EXPECT_EQ(foreseen.refusal_error, g_run_plan.refusal_error) << "the reason said with it";
    }
    EXPECT_EQ(foreseen.refusal_read_only, g_run_plan.refusal_read_only);
    EXPECT_EQ(foreseen.creates, g_run_plan.creates);
    EXPECT_EQ(foreseen.appended, g_run_plan.appended);
    EXPECT_EQ(foreseen.ends_open_line, g_run_plan.ends_open_line);
    EXPECT_EQ(foreseen.drops, g_run_plan.drops);
    EXPECT_EQ(foreseen.makes_directories, g_run_plan.makes_directories);
  }
}
