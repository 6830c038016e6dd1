// A mail goes through a store in one order: its plan is made, the store begins it, takes its
// pieces (the separator, then the mail's own bytes) and commits it; a store that finds the mail
// there already or refuses it gets no pieces. The scanner tells the store's listener of each
// input it opens and walks, and hands the mails that nothing took to the store.
#include "output/mail_store.h"

#include <gtest/gtest.h>

#include <string>

#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/mail_writer.h"
#include "platform/dos_reader.h"
#include "split/mailbox_scanner.h"
#include "support/scratch_dir.h"
#include "support/split_outcome.h"

namespace {

// What a store was asked, in order, and what it answers.
struct Heard {
  std::string calls;
  std::string pieces;
  MailBegun answer = MailBegun::write;
};
Heard g_heard;

// Every destination is an existing file whose last line is ended: the mail is appended.
DestinationSeen existing_file(void*, const char*, const DosFileId&) {
  DestinationSeen seen;
  seen.exists = seen.takes_mail = seen.may_write = seen.may_read_write = true;
  return seen;
}

bool line_ended(void*, const char*) { return false; }

bool take_piece(void*, std::string_view stored, bool) {
  g_heard.pieces.append(stored);
  return true;
}

MailBegun begin(const MailStore&, MailPlan& plan, int planned, DosReader&, StoredSink& sink) {
  g_heard.calls += planned == 0 ? "begin " : "begin(refused) ";
  if (plan.refused) g_heard.calls += "refusal ";
  sink = {nullptr, take_piece};
  return planned == 0 ? g_heard.answer : MailBegun::failed;
}

bool commit(const MailStore&, const MailPlan&, DosReader&) {
  g_heard.calls += "commit ";
  return true;
}

void take_back(const MailStore&, const MailPlan&, DosReader&) {
  g_heard.calls += "take_back ";
}

void skipped(const MailStore&, std::int64_t start) {
  g_heard.calls += "skipped@" + std::to_string(start) + " ";
}

FilledPaths g_filled;

MailStore recording_store() {
  MailStore store;
  store.view = {nullptr, existing_file, line_ended};
  store.filled = &g_filled;
  store.open_input = dos_open_read;
  store.begin = begin;
  store.commit = commit;
  store.take_back = take_back;
  store.skipped = skipped;
  return store;
}

TEST(MailStore, TakesAMailInOneOrder) {
  struct Case {
    const char* destination;
    MailBegun answer;
    bool takes_separator;
    int status;
    const char* calls;
    std::string pieces;
    const char* why;
  };
  const Case cases[] = {
      {"OUT.TXT", MailBegun::write, true, 0, "begin commit ", "\x0c\r\nFrom: a\r\n\r\nbody\r\n",
       "begun, the separator and the mail's bytes, committed"},
      {"OUT.TXT", MailBegun::write, false, 0, "begin commit ", "From: a\r\n\r\nbody\r\n",
       "a store that takes a mail's own bytes alone"},
      {"OUT.TXT", MailBegun::there, true, 0, "begin ", "", "there already: nothing more"},
      {"OUT.TXT", MailBegun::failed, true, -1, "begin ", "", "the store refuses it"},
      {"A|B.TXT", MailBegun::write, true, -1, "begin(refused) refusal ", "",
       "the plan refuses it: the store is told, with the refusal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n", dir.path));
    write_file(dir.at("IN.TXT"), "From: a\r\n\r\nbody\r\n\x0c\r\nnext\r\n");
    DosReader in;
    ASSERT_TRUE(dos_open_read(in, dir.at("IN.TXT").c_str()));
    g_heard = Heard{};
    g_heard.answer = c.answer;
    MailStore store = recording_store();
    store.takes_separator = c.takes_separator;
    ::testing::internal::CaptureStderr();
    const int status = store_mail(store, in, {0, c.destination, &mail_date, nullptr},
                                  plan_settings(run_settings));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_heard.calls, c.calls);
    EXPECT_EQ(g_heard.pieces, c.pieces);
    // A refusal of the plan is said once, before the store begins the mail; the store says
    // nothing here.
    EXPECT_EQ(said.empty(), std::string(c.destination) == "OUT.TXT");
    if (c.answer == MailBegun::write && c.status == 0) {
      EXPECT_EQ(dos_tell(in), 20) << "the input stands behind the mail's delimiter line";
    }
    dos_close(in);
  }
}

std::string g_inputs;

void input_opened(const DosReader& in) { g_inputs += "opened " + in.path + " "; }
void input_walked(const DosReader& in) { g_inputs += "walked " + in.path + " "; }

TEST(MailStore, ItsListenerHearsOfEachInput) {
  ScratchDir dir;
  // The second mail has no From: line: nothing takes it.
  ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n", dir.path));
  write_file(dir.at("IN.TXT"), "From: a\r\n\r\nbody\r\n\x0c\r\nTo: b\r\n\r\nx\r\n");
  CurrentDirectory here(dir.path);
  StoreListener listener{};
  listener.input_opened = input_opened;
  listener.input_walked = input_walked;
  MailStore store = recording_store();
  store.checks_only = true;
  store.listener = &listener;
  g_heard = Heard{};
  g_inputs.clear();
  DosReader in;
  EXPECT_EQ(process_mailbox(in, "IN.TXT", store), 0);
  dos_close(in);
  EXPECT_EQ(g_inputs, "opened IN.TXT walked IN.TXT ");
  EXPECT_EQ(g_heard.calls, "begin commit skipped@20 ");
}

}  // namespace

namespace {

// A view that was right a moment ago, and is no longer: the tree changed before the run opened
// the destination (another program made, emptied or unlocked it meanwhile).
DestinationSeen g_stale;
bool g_stale_open_line = false;

DestinationSeen stale_look(void*, const char* path, const DosFileId&) {
  if (std::string(path) == ".") {
    DestinationSeen here;
    here.exists = here.directory = here.may_write = here.may_read_write = true;
    return here;
  }
  return g_stale;
}

bool stale_open_line(void*, const char*) { return g_stale_open_line; }

}  // namespace

// The run writes what its opening finds under the lock, whatever the view foresaw: a file made
// meanwhile is appended to behind the delimiter line, one gone meanwhile is made without it, one
// whose last line was ended or opened meanwhile gets the separator it needs now, one that became
// writable is written.
TEST(LocalFilesStore, WritesWhatItsOpeningFinds) {
  DestinationSeen missing;
  missing.missing = true;
  DestinationSeen existing;
  existing.exists = existing.takes_mail = existing.may_write = existing.may_read_write = true;
  DestinationSeen read_only = existing;
  read_only.read_only = true;
  read_only.may_write = read_only.may_read_write = false;
  struct Case {
    DestinationSeen seen;       // what the view says of OUT.TXT
    bool seen_open_line;
    const char* before;         // OUT.TXT on the disk when the run opens it; nullptr: none
    std::string after;
    const char* why;
  };
  const std::string mail = "From: a\r\n\r\nbody\r\n";
  const Case cases[] = {
      {missing, false, "old\r\n", "old\r\n\x0c\r\n" + mail, "made meanwhile: appended to"},
      {existing, false, nullptr, mail, "gone meanwhile: made"},
      {existing, true, "old\r\n", "old\r\n\x0c\r\n" + mail, "its last line ended meanwhile"},
      {existing, false, "torn", "torn\r\n\x0c\r\n" + mail, "its last line torn meanwhile"},
      {read_only, false, "old\r\n", "old\r\n\x0c\r\n" + mail, "writable again meanwhile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    ASSERT_TRUE(load_configuration("DLMT=$0C\r\nFrom:,*,OUT.TXT\r\n", dir.path));
    write_file(dir.at("IN.TXT"), mail + "\x0c\r\nnext\r\n");
    if (c.before != nullptr) write_file(dir.at("OUT.TXT"), c.before);
    CurrentDirectory here(dir.path);
    g_stale = c.seen;
    g_stale_open_line = c.seen_open_line;
    MailStore store = local_files_store(nullptr);
    store.view = {nullptr, stale_look, stale_open_line};
    DosReader in;
    ASSERT_TRUE(dos_open_read(in, "IN.TXT"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(store_mail(store, in, {0, "OUT.TXT", &mail_date, nullptr}, plan_settings(run_settings)),
              0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-> OUT.TXT\n");
    dos_close(in);
    ASSERT_EQ(close_destinations(), 0);
    EXPECT_EQ(read_file(dir.at("OUT.TXT")), c.after);
  }
}
