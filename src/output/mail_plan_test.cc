// The plan's bytes are the bytes a run writes: whatever a run appends to a destination must be
// the separator and the mail's own bytes as plan_separator and plan_mail_bytes give them, and
// both must leave the input at the same place.
#include "output/mail_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "output/mail_preview.h"
#include "output/mail_writer.h"
#include "platform/dos_reader.h"
#include "support/scratch_dir.h"
#include "support/split_outcome.h"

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
