#include "split/delimiter_hint.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_reader.h"
#include "split/header_lines.h"
#include "support/scratch_dir.h"

namespace {

TEST(DelimiterHint, NamesTheCharacterThatHeadersFollowOnlyWhereNoDelimiterLineIs) {
  struct Case {
    std::string mailbox;
    int delimiter;
    // {0, 0} equals a default DelimiterHint, the result for no hint.
    DelimiterHint hint;
    const char* why;
  };
  // In the first case the form feed precedes "From: b" and "To: c", giving 2; the opening "From:
  // a" has no line before it and counts for nothing.
  const Case cases[] = {
      {"From: a\n\nbody\n\f\nFrom: b\n\nbody\n\f\nTo: c\n\nbody\n", '~', {0x0C, 2},
       "a form-feed mailbox read with DLMT=~"},
      {"From: a\n\nbody\n~\nFrom: b\n\nbody\n", 0x0C, {'~', 1}, "and the other way round"},
      {"From: a\n\nbody\n\f\nFrom: b\n\nbody\n", 0x0C, {0, 0}, "the right delimiter: no hint"},
      {"From: a\n\nbody\n~\nFrom: b\n\f\nTo: c\n", '~', {0, 0},
       "a delimiter line anywhere: the mailbox is split, no hint"},
      {"From: a\n\nbody\n-\nnot a header\n", '~', {0, 0}, "a line of one byte before text"},
      {"From: a\n\nsee:\n-\nX: y\n", '~', {0, 0}, "a field name of one byte is no header"},
      {"From: a\n\n-\nFrom: b\n\f\nFrom: c\n\f\nTo: d\n", '~', {0x0C, 2}, "the most frequent one"},
      {"From: a\n\n\f", '~', {0, 0}, "a last line without its line end"},
      {"", '~', {0, 0}, "an empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    write_file(dir.at("INBOX.TXT"), c.mailbox);
    const DelimiterHint hint = delimiter_hint(dir.at("INBOX.TXT").c_str(), c.delimiter);
    // Compared field by field, as DelimiterHint defines no equality operator.
    EXPECT_EQ(hint.candidate, c.hint.candidate);
    EXPECT_EQ(hint.headers, c.hint.headers);
  }
}

TEST(DelimiterHint, AnOpenMailboxIsLeftAtItsStart) {
  ScratchDir dir;
  write_file(dir.at("INBOX.TXT"), "From: a\n\nbody\n\f\nFrom: b\n\nbody\n\f\nTo: c\n\nbody\n");
  DosReader in;
  ASSERT_TRUE(dos_open_read(in, dir.at("INBOX.TXT").c_str()));
  const DelimiterHint hint = delimiter_hint(in, '~');
  EXPECT_EQ(hint.candidate, 0x0C);
  EXPECT_EQ(hint.headers, 2);
  EXPECT_EQ(dos_tell(in), 0);
  TextLine line;
  ASSERT_TRUE(read_mail_line(in, line));
  EXPECT_EQ(line.text, "From: a") << "the run reads the mailbox from its first line";
  dos_close(in);
}

TEST(DelimiterHint, AFileThatCannotBeOpenedGivesNone) {
  ScratchDir dir;
  EXPECT_EQ(delimiter_hint(dir.at("NOSUCH.TXT").c_str(), '~').candidate, 0);
}

}  // namespace
