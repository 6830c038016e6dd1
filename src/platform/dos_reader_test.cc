#include "platform/dos_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_writer.h"
#include "support/scratch_dir.h"
#include "text/stored_text.h"

namespace {

// One answer of dos_read_line, its text copied into a string of its own so that it outlives the
// next read. The defaulted comparison lets whole vectors of pieces be compared at once.
struct Piece {
  std::string text;
  bool line_end;
  bool continued;
  bool operator==(const Piece&) const = default;
};

// GoogleTest prints a mismatch with this, finding it because it stands in the namespace of Piece:
// {"efg", true, true} shows as "efg" LF cont.
std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << '"' << p.text << '"' << (p.line_end ? " LF" : "") << (p.continued ? " cont" : "");
}

// Uses EXPECT_TRUE for the opening because the ASSERT macros return without a value and so cannot
// stand in a function that returns one.
std::vector<Piece> read_all(const std::string& bytes, std::size_t limit = kMailLineMax) {
  ScratchDir dir;
  write_file(dir.at("f"), bytes);
  DosReader reader;
  EXPECT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
  std::vector<Piece> pieces;
  TextLine line;
  while (dos_read_line(reader, limit, line)) {
    pieces.push_back({std::string(line.text), line.has_line_end, line.continued});
  }
  dos_close(reader);
  return pieces;
}

TEST(DosReader, GivesLinesAsTextModeDoes) {
  struct Case {
    std::string bytes;
    std::vector<Piece> lines;
    const char* why;
  };
  // The Ctrl-Z literal is split from the "b" behind it because b is a hex digit and would join the
  // escape. The case with a zero byte gives its length, since the string would otherwise end at
  // that byte.
  const Case cases[] = {
      {"a\r\nb\n", {{"a", true, false}, {"b", true, false}}, "CR LF and LF lines read alike"},
      {"a\r\r\nb", {{"a", true, false}, {"b", false, false}}, "every CR goes; a last line without LF"},
      {"a\rb\r\n", {{"ab", true, false}}, "a CR inside the line goes too"},
      {"a\n\x1A" "b\n", {{"a", true, false}}, "Ctrl-Z ends the text"},
      {"ab\x1A\n", {{"ab", false, false}}, "Ctrl-Z inside a line ends it there"},
      {"", {}, "an empty file has no line"},
      {"\n\n", {{"", true, false}, {"", true, false}}, "empty lines"},
      {std::string("a\0b\n", 4), {{std::string("a\0b", 3), true, false}}, "zero bytes stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read_all(c.bytes), c.lines);
  }
}

TEST(DosReader, LongLinesArriveInPieces) {
  // With a limit of 4 the seven letters come as "abcd", with neither flag set, and "efg" with
  // both: a missing line end tells that more may follow, and continued tells that the piece
  // belongs to the one before.
  EXPECT_EQ(read_all("abcdefg\nxy\n", 4),
            (std::vector<Piece>{{"abcd", false, false}, {"efg", true, true}, {"xy", true, false}}));
  // The limit counts stored bytes: a, b, c and the CR fill the first piece, dropping the CR leaves
  // three letters, and the LF then comes alone as an empty continued piece.
  EXPECT_EQ(read_all("abc\r\n", 4), (std::vector<Piece>{{"abc", false, false}, {"", true, true}}))
      << "the line end alone behind a full piece is no empty line of its own";
}

TEST(DosReader, LinesAcrossTheBufferEndAreWhole) {
  std::string bytes;
  std::vector<Piece> expected;
  // Each line is one byte longer than the last, so about 1,100 lines make up the 600 KiB and the
  // buffer ends fall at uneven places within them.
  for (int i = 0; bytes.size() < 600 * 1024; ++i) {
    std::string text(static_cast<std::size_t>(i % 3000), static_cast<char>('a' + i % 26));
    bytes += text + "\r\n";
    expected.push_back({text, true, false});
  }
  EXPECT_EQ(read_all(bytes), expected);
}

TEST(DosReader, TellAndSeekSpeakOfStoredBytes) {
  ScratchDir dir;
  std::string bytes;
  std::vector<std::int64_t> starts;
  for (int i = 0; i < 40000; ++i) {
    starts.push_back(static_cast<std::int64_t>(bytes.size()));
    bytes += "line " + std::to_string(i) + "\r\n";
  }
  write_file(dir.at("f"), bytes);
  DosReader reader;
  ASSERT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
  TextLine line;
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(dos_tell(reader), starts[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  }
  for (int i : {39999, 5, 20000, 0, 12345}) {
    ASSERT_TRUE(dos_seek(reader, starts[static_cast<std::size_t>(i)]));
    ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
    EXPECT_EQ(line.text, "line " + std::to_string(i));
  }
  dos_close(reader);
}

TEST(DosReader, SeeksInsideTheBufferDoNoIo) {
  ScratchDir dir;
  write_file(dir.at("f"), "From: a\r\nTo: b\r\n\r\nbody\r\n");
  DosReader reader;
  ASSERT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
  TextLine line;
  ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  // Counted after the first line, which had to load the file. A seek that threw the buffer away
  // would raise the count in the loop below.
  const long reads = reader.reads;
  for (int pass = 0; pass < 50; ++pass) {
    ASSERT_TRUE(dos_seek(reader, 0));
    ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
    ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
    EXPECT_EQ(line.text, "To: b");
  }
  EXPECT_EQ(reader.reads, reads);
  dos_close(reader);
}

TEST(DosReader, KeepsAHeaderInTheBufferAcrossARefill) {
  // A mail whose header straddles the end of the first buffer load.
  ScratchDir dir;
  std::string filler;
  while (filler.size() < 256 * 1024 - 100) filler += std::string(99, 'x') + "\n";
  // The loop above stops at 262,100 bytes, so 34 letters and a line feed bring the filler to
  // 262,135. "From: a" with its line feed then ends one byte short of 256 KiB, and "To: b" lies
  // across the boundary.
  filler += std::string(256 * 1024 - 10 - filler.size(), 'y') + "\n";
  write_file(dir.at("f"), filler + "From: a\nTo: b\n\nbody\n");
  DosReader reader;
  ASSERT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
  TextLine line;
  while (dos_tell(reader) < static_cast<std::int64_t>(filler.size())) {
    ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  }
  const std::int64_t mail = dos_tell(reader);
  ASSERT_TRUE(dos_seek(reader, mail));
  // Reads both header lines and the empty line, which takes the reader past the boundary. Going
  // back to the mail's start must then need no further read, so the refill has to keep the bytes
  // in front of it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  const long reads = reader.reads;
  ASSERT_TRUE(dos_seek(reader, mail));
  ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  EXPECT_EQ(line.text, "From: a");
  EXPECT_EQ(reader.reads, reads);
  dos_close(reader);
}

// A mailbox of 3 MiB of mails (`mail_size` of each mail's number), read ahead at each mail's
// start and then read line by line (and its header again): each without a read in its middle,
// and the text what text mode gives. What the reading took, in reads and in bytes moved.
struct AheadReading {
  long reads = 0;
  std::int64_t moved = 0;
};
AheadReading read_mails_ahead(const std::function<std::size_t(int)>& mail_size) {
  ScratchDir dir;
  std::string mailbox;
  std::vector<std::int64_t> starts;
  for (int i = 0; mailbox.size() < 3 * 1024 * 1024; ++i) {
    starts.push_back(static_cast<std::int64_t>(mailbox.size()));
    mailbox += "From: m" + std::to_string(i) + "\r\nTo: b\r\n\r\n";
    const std::size_t size = mail_size(i);
    while (mailbox.size() - static_cast<std::size_t>(starts.back()) < size) {
      mailbox += std::string(70, 'a' + static_cast<char>(i % 26)) + "\r\n";
    }
    mailbox += "\x0c\r\n";
  }
  write_file(dir.at("f"), mailbox);
  DosReader reader;
  EXPECT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
  TextLine line;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("mail " + std::to_string(i));
    EXPECT_EQ(dos_tell(reader), starts[i]);
    // Enough: the buffer holds the mail up to its delimiter line.
    dos_read_ahead(
        reader, kMailLineMax,
        [](std::string_view held, const void*) {
          return holds_delimiter_line(held.data(), held.size(), '\x0c');
        },
        nullptr);
    const long reads = reader.reads;
    EXPECT_TRUE(dos_read_line(reader, kMailLineMax, line));
    EXPECT_EQ(line.text, "From: m" + std::to_string(i));
    EXPECT_TRUE(dos_seek(reader, starts[i]));
    while (dos_read_line(reader, kMailLineMax, line) && line.text != "\x0c") {
    }
    EXPECT_EQ(reader.reads, reads);
  }
  EXPECT_FALSE(dos_read_line(reader, kMailLineMax, line));
  EXPECT_FALSE(reader.read_failed);
  dos_close(reader);
  return {reader.reads, reader.moved};
}

// The sizes jump about, 2048, 9967, 17886 and so on, so mails meet the buffer end at many
// different places. The helper makes all the checks, and its totals are not needed.
TEST(DosReader, ReadsAheadBetweenMailsSoThatNoMailIsReadInTwoLoads) {
  // Mails of 2 to 40 KiB: many of them larger than what is left of a buffer load.
  (void)read_mails_ahead([](int i) { return 2048 + static_cast<std::size_t>(i * 7919 % (38 * 1024)); });
}

TEST(DosReader, ReadsAheadOnlyWhenTheBufferLacksTheNextMailsEnd) {
  // Mails of about 2 KiB, read ahead for 64 KiB: while the buffer holds the next mail up to its
  // delimiter line nothing is read, and a read moves the part of one mail that is left, not
  // the 64 KiB a read ahead of each mail would keep.
  const AheadReading taken = read_mails_ahead([](int) { return std::size_t{2048}; });
  // Without this, zero reads and zero bytes moved would meet the next check too.
  EXPECT_GT(taken.reads, 3);
  // Each mail here takes 2110 to 2113 bytes, so 2200 a read allows for a little less than one
  // whole mail moved and no more.
  EXPECT_LE(taken.moved, taken.reads * 2200);
}

TEST(DosReader, TellsWhetherACtrlZCutTheTextShort) {
  const std::string big(300 * 1024, 'x');  // beyond the first buffer and the first chunk
  struct Case {
    std::string bytes;
    bool cut;
    std::int64_t offset;
    const char* why;
  };
  // The offset is that of the first Ctrl-Z: in the long file 307,200 letters and a line feed stand
  // before it, giving 307,201. Where nothing is cut the offset column is a filler and is not
  // compared.
  const Case cases[] = {
      {"a\nb\n", false, 0, "no Ctrl-Z"},
      {"a\n\x1A", false, 0, "the end mark of a text file"},
      {"a\n\x1A\x1A\x1A", false, 0, "only more Ctrl-Z bytes behind it"},
      {"a\n\x1A" "b\n", true, 2, "text behind it"},
      {"a\n\x1A\n", true, 2, "a line end behind it is data too"},
      {"\x1A" + std::string(100 * 1024, '\x1A') + "b", true, 0, "data behind a long run of marks"},
      {big + "\n\x1A" + big, true, 300 * 1024 + 1, "a mark far into the file"},
      {big + "\n\x1A", false, 0, "a mark at the end of a long file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    write_file(dir.at("f"), c.bytes);
    DosReader reader;
    ASSERT_TRUE(dos_open_read(reader, dir.at("f").c_str()));
    TextLine line;
    // The question is asked only once the reader has come to the end of the text.
    while (dos_read_line(reader, kMailLineMax, line)) {
    }
    std::int64_t offset = 0;
    EXPECT_EQ(dos_text_cut_short(reader, offset), c.cut);
    if (c.cut) {
      EXPECT_EQ(offset, c.offset);
    }
    dos_close(reader);
  }
}

// On POSIX a directory can be opened for reading, so the refusal there depends on the check of the
// file type after the opening.
TEST(DosReader, DirectoriesDoNotOpen) {
  ScratchDir dir;
  DosReader reader;
  EXPECT_FALSE(dos_open_read(reader, dir.path.c_str()));
  EXPECT_FALSE(dos_open_read(reader, dir.at("missing").c_str()));
}

}  // namespace

namespace {

// What text mode gives for a mail body: every CR dropped, each line written with CR LF, up to
// the delimiter line (not copied) or the end of the text (a Ctrl-Z byte ends it).
std::string body_as_text_mode_writes(const std::string& stored, char delimiter) {
  const std::string text = stored.substr(0, stored.find('\x1A'));
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    std::erase(line, '\r');
    // Compared after the CRs are gone, so "~\r\r\n" ends the body, but only with a line feed: a
    // final "~" without one is copied as text.
    if (lf != std::string::npos && line == std::string(1, delimiter)) break;
    out += line + (lf == std::string::npos ? "" : "\r\n");
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
  return out;
}

// Copies a body the way the mail writer does: in bulk where it can, line by line where it must.
std::string copy_body(const std::string& stored, char delimiter, std::string& next_line) {
  ScratchDir dir;
  write_file(dir.at("in"), stored);
  DosReader in;
  EXPECT_TRUE(dos_open_read(in, dir.at("in").c_str()));
  DosWriter out;
  EXPECT_EQ(dos_create_new(out, dir.at("out").c_str()), OpenResult::opened);
  const int code = static_cast<unsigned char>(delimiter);
  if (dos_copy_body(in, out, delimiter_line_end(code)) == BodyCopy::by_lines) {
    TextLine line;
    while (dos_read_line(in, kMailLineMax, line)) {
      if (!line.continued && line.has_line_end && line.text == std::string(1, delimiter)) break;
      dos_copy_line(out, line);
    }
  }
  EXPECT_TRUE(dos_close_writer(out));
  TextLine line;
  next_line = dos_read_line(in, kMailLineMax, line) ? std::string(line.text) : "<end>";
  dos_close(in);
  return read_file(dir.at("out"));
}

TEST(DosCopyBody, GivesWhatTextModeGives) {
  std::string big;
  for (int i = 0; big.size() < 700 * 1024; ++i) big += "line " + std::to_string(i) + " \x95\x5C\r\n";
  struct Case {
    std::string stored;
    std::string next_line;  // what the input gives after the copy
    const char* why;
  };
  const Case cases[] = {
      {"a\r\nb\r\n~\r\nnext\r\n", "next", "CR LF lines up to the delimiter line"},
      {"a\r\nb\r\n", "<end>", "up to the end of the file"},
      {"a\r\nb", "<end>", "a last line without a line end"},
      {"a\rb\r\n~\r\nnext\r\n", "next", "a CR inside a line is dropped"},
      {"a\nb\r\n~\nnext\n", "next", "LF lines get CR LF"},
      {"a\r\n~\r\r\nnext\r\n", "next", "a delimiter line with two CRs is one"},
      {"a~\r\n~x\r\n ~\r\n~\r\nnext\r\n", "next", "the delimiter byte elsewhere ends nothing"},
      {"a\r\n\x1A~\r\nafter\r\n", "<end>", "Ctrl-Z ends the text"},
      {"\r\n\r\n~\r\nnext\r\n", "next", "empty lines"},
      {big + "~\r\nnext\r\n", "next", "a body across several buffer loads"},
      {std::string(70000, 'x') + "~\r\n~\r\nnext\r\n", "next", "a line longer than a line is held"},
      {std::string("a\0b\r\n~\r\nnext\r\n", 13), "next", "zero bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string next;
    EXPECT_EQ(copy_body(c.stored, '~', next), body_as_text_mode_writes(c.stored, '~'));
    EXPECT_EQ(next, c.next_line);
  }
}

// The stored empty line begins with the delimiter byte, but its text is empty once the CR is
// dropped, so the copy must run on to the end.
TEST(DosCopyBody, LeavesLineEndDelimitersToTheLines) {
  std::string next;
  EXPECT_EQ(copy_body("a\r\n\r\nb\r\n", '\r', next), "a\r\n\r\nb\r\n") << "CR is never a line";
  EXPECT_EQ(next, "<end>");
}

}  // namespace
