#include "export/export_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_sources.h"
#include "export/header_words.h"
#include "platform/dos_reader.h"
#include "platform/host_text.h"
#include "support/scratch_dir.h"

namespace {

std::string sjis(const std::string& utf8) { return utf8_to_cp932(utf8).value(); }

struct Edit {
  PlanEditKind kind;
  std::int64_t at;
  std::int64_t until;
  std::vector<std::string> lines;
  JisMeaning meaning = JisMeaning::windows;
};

struct Planned {
  std::int64_t start;
  std::vector<Edit> edits;
  bool no_header = false;
  int encoded = 0;
  int relabelled = 0;
  std::string subject_stored{};  // empty: no Subject:
  std::string subject_standard{};
};

// The plans of every mail of a mailbox file (delimiter 0x0C), read as the export reads it.
std::vector<ExportPlan> plans_of(const std::string& bytes) {
  ScratchDir dir;
  write_file(dir.at("IN.TXT"), bytes);
  const CurrentDirectory here(dir.path);
  DosReader in;
  EXPECT_TRUE(dos_open_read(in, "IN.TXT"));
  MailboxMails mails{.in = &in, .delimiter = 0x0C};
  const MailLineSource source = mail_lines_of(mails);
  std::vector<ExportPlan> plans;
  while (next_mailbox_mail(mails)) {
    plans.emplace_back();
    EXPECT_TRUE(plan_mail(source, plans.back()));
    pass_mail_end(mails);
  }
  dos_close(in);
  return plans;
}

std::vector<std::string> encoded(const std::string& field) {
  const std::string lines[] = {field};
  std::vector<std::string> out;
  EXPECT_EQ(encode_header_field(lines, out), FieldResult::encoded);
  return out;
}

std::string value_of(const std::vector<std::string>& lines) {
  std::string value = lines[0].substr(lines[0].find(':') + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) value += lines[i];
  return value;
}

TEST(ExportPlan, DecidesEachChangeAtItsPlaceInTheInput) {
  struct Case {
    std::string mailbox;
    std::vector<Planned> want;
    const char* why;
  };
  const std::string subject = "Subject: " + sjis("会議");
  const std::string body = sjis("明日の会議");
  const std::string tilde = sjis("10時～11時");  // FULLWIDTH TILDE as Windows reads it
  const std::vector<std::string> subject_words = encoded(subject);
  const std::string first = subject + "\r\nFrom: a@example.jp\r\n\r\n" + body + "\r\n";
  const std::string multipart =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\n" + tilde + "\r\n--b--\r\n";
  const std::int64_t part_type = 69;  // "Content-Type: text/plain" of the part
  const std::int64_t part_empty = part_type + 26;
  const std::int64_t part_end = static_cast<std::int64_t>(multipart.size()) - 7;  // "--b--"
  const Case cases[] = {
      {first + "\x0c\r\nSubject: second\r\n\r\nx\r\n",
       {{0,
         {{PlanEditKind::replace, 0, static_cast<std::int64_t>(subject.size()) + 2, subject_words},
          {PlanEditKind::insert, static_cast<std::int64_t>(subject.size()) + 22,
           static_cast<std::int64_t>(subject.size()) + 22,
           {"MIME-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
            "Content-Transfer-Encoding: 8bit"}}},
         false, 1, 1, value_of({subject}), value_of(subject_words)},
        {static_cast<std::int64_t>(first.size()) + 3,
         {{PlanEditKind::insert, static_cast<std::int64_t>(first.size()) + 20,
           static_cast<std::int64_t>(first.size()) + 20,
           {"MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII"}}},
         false, 0, 0, " second", " second"}},
       "8-bit text in the header and the body, then a mail of 7-bit text behind the delimiter"},
      {multipart,
       {{0,
         {{PlanEditKind::replace, part_type, part_type + 26,
           {"Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit"}},
          {PlanEditKind::convert, part_empty + 2, part_end, {}, JisMeaning::windows}},
         false, 0, 1}},
       "a part of text that its new label cannot keep as it is: converted up to its boundary"},
      {" continued\r\nSubject: s\r\n\r\nbody\r\n",
       {{0, {}, true, 0, 0, " s", " s"}},
       "a mail that begins with no field is kept, and still named by its fields"},
      {"Subject: a\r\nX-Open: b",
       {{0, {{PlanEditKind::insert, 21, 21,
              {"MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII"}}},
         false, 0, 0, " a", " a"}},
       "a header without its empty line gains its fields at the mail's end"},
      {"\x0c\r\n\x0c\r\n\r\n\r\n\x0c\r\nSubject: a\r\n\r\nb\r\n\x0c\r\n",
       {{0, {}, true}, {3, {}, true}, {6, {}, true},
        {13, {{PlanEditKind::insert, 25, 25,
               {"MIME-Version: 1.0", "Content-Type: text/plain; charset=US-ASCII"}}},
         false, 0, 0, " a", " a"}},
       "the run's mails: nothing in front of a delimiter line, and empty lines alone, are mails; "
       "nothing behind the last one is none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<ExportPlan> plans = plans_of(c.mailbox);
    ASSERT_EQ(plans.size(), c.want.size());
    for (std::size_t m = 0; m < plans.size(); ++m) {
      SCOPED_TRACE("mail " + std::to_string(m + 1));
      const ExportPlan& plan = plans[m];
      const Planned& want = c.want[m];
      EXPECT_EQ(plan.start, want.start);
      EXPECT_EQ(plan.no_header, want.no_header);
      EXPECT_EQ(plan.header_lines_encoded, want.encoded);
      EXPECT_EQ(plan.parts_relabelled, want.relabelled);
      ASSERT_EQ(plan.edits.size(), want.edits.size());
      for (std::size_t k = 0; k < plan.edits.size(); ++k) {
        SCOPED_TRACE("edit " + std::to_string(k + 1));
        EXPECT_EQ(plan.edits[k].kind, want.edits[k].kind);
        EXPECT_EQ(plan.edits[k].at, want.edits[k].at);
        EXPECT_EQ(plan.edits[k].until, want.edits[k].until);
        EXPECT_EQ(plan.edits[k].lines, want.edits[k].lines);
        EXPECT_EQ(plan.edits[k].meaning, want.edits[k].meaning);
      }
      const FieldValue& subject_field = plan.field(NamedField::subject);
      EXPECT_EQ(subject_field.found, !want.subject_stored.empty());
      EXPECT_EQ(subject_field.as_stored, want.subject_stored);
      EXPECT_EQ(subject_field.standard, want.subject_standard);
    }
  }
}

}  // namespace
