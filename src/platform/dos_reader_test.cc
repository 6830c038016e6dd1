#include "platform/dos_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

struct Piece {
  std::string text;
  bool line_end;
  bool continued;
  bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << '"' << p.text << '"' << (p.line_end ? " LF" : "") << (p.continued ? " cont" : "");
}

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
  EXPECT_EQ(read_all("abcdefg\nxy\n", 4),
            (std::vector<Piece>{{"abcd", false, false}, {"efg", true, true}, {"xy", true, false}}));
  EXPECT_EQ(read_all("abc\r\n", 4), (std::vector<Piece>{{"abc", false, false}, {"", true, true}}))
      << "the line end alone behind a full piece is no empty line of its own";
}

TEST(DosReader, LinesAcrossTheBufferEndAreWhole) {
  std::string bytes;
  std::vector<Piece> expected;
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
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  const long reads = reader.reads;
  ASSERT_TRUE(dos_seek(reader, mail));
  ASSERT_TRUE(dos_read_line(reader, kMailLineMax, line));
  EXPECT_EQ(line.text, "From: a");
  EXPECT_EQ(reader.reads, reads);
  dos_close(reader);
}

TEST(DosReader, DirectoriesDoNotOpen) {
  ScratchDir dir;
  DosReader reader;
  EXPECT_FALSE(dos_open_read(reader, dir.path.c_str()));
  EXPECT_FALSE(dos_open_read(reader, dir.at("missing").c_str()));
}

}  // namespace
