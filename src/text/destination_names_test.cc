#include "text/destination_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DestinationNames, RefusesWhatWindowsTakesForSomethingElse) {
  struct Case {
    std::string destination;
    NameFault fault;
    std::string part;
    const char* why;
  };
  const Case cases[] = {
      {"ALICE.TXT", NameFault::none, "", "an ordinary name"},
      {"NEWS\\%yy\\%m.TXT", NameFault::none, "", "macros fill digits"},
      {"D:\\MAIL\\A.TXT", NameFault::none, "", "the colon of a drive letter"},
      {"D:A.TXT", NameFault::none, "", "a drive-relative name"},
      {"\\\\?\\Z:\\MAIL\\A.TXT", NameFault::none, "", "a long path's prefix and its drive"},
      {"..\\.\\UP\\A.TXT", NameFault::none, "", "the parent and the current folder in front"},
      {"./A.TXT", NameFault::none, "", "the current folder in front, with a slash"},
      {"ML.\x83\x6A\x83\x85\x81\x5B\x83\x58\\A.TXT", NameFault::none, "",
       "a folder with a dot in front of double-byte characters (ML.nyusu)"},
      {"NUL", NameFault::none, "", "the null device, to drop mails on purpose"},
      {"nul", NameFault::none, "", "the null device in any case"},
      {"CONSOLE.TXT", NameFault::none, "", "a device name inside a longer stem"},
      {"COM10.TXT", NameFault::none, "", "only COM1 to COM9 are devices"},
      {"COM0", NameFault::none, "", "nor COM0"},
      {"A.CON", NameFault::none, "", "a device name as the extension"},
      {"\x83\x7C.TXT", NameFault::none, "", "po: a trail byte with the value of '|'"},
      {"\x95\x5C\\A.TXT", NameFault::none, "", "hyo: a trail byte 0x5C is no separator"},
      {"AUX.TXT", NameFault::device, "AUX.TXT", "a device with an extension"},
      {"COM1", NameFault::device, "COM1", "a numbered device"},
      {"nul.txt", NameFault::device, "nul.txt", "the null device with an extension is no bare NUL"},
      {"NEWS\\lpt9.log", NameFault::device, "lpt9.log", "a device in a folder, in lower case"},
      {"CON\\A.TXT", NameFault::device, "CON", "a device as a folder"},
      {"PRN .TXT", NameFault::device, "PRN .TXT", "blanks behind the stem are dropped"},
      {"D:\\NUL", NameFault::device, "NUL", "NUL in a folder is no bare NUL"},
      {"CONOUT$", NameFault::device, "CONOUT$", "the console's screen"},
      {"X\\conout$.txt", NameFault::device, "conout$.txt", "the console's screen in a folder"},
      {"CONIN$.LOG", NameFault::device, "CONIN$.LOG", "the console's input"},
      {"CONOUT$X.TXT", NameFault::none, "", "a console name inside a longer stem"},
      {"AB:C.TXT", NameFault::colon, "AB:C.TXT", "a stream of the file AB"},
      {"NEWS\\A:B", NameFault::colon, "A:B", "a colon in a later name"},
      {"D:\\X:Y", NameFault::colon, "X:Y", "a second colon behind the drive"},
      {"1:A.TXT", NameFault::colon, "1:A.TXT", "no drive letter in front of it"},
      {"A.", NameFault::trailing_dot_or_blank, "A.", "Windows drops the dot"},
      {"NEWS. \\X.TXT", NameFault::trailing_dot_or_blank, "NEWS. ", "a folder ending in a blank"},
      {"A.TXT ", NameFault::trailing_dot_or_blank, "A.TXT ", "a trailing blank"},
      {"X\\.", NameFault::dot_folder, ".", "the current folder as the file: X on Windows"},
      {"X\\..\\Y.TXT", NameFault::dot_folder, "..", "up again behind a folder: X made for nothing"},
      {"..\\UP\\.\\A.TXT", NameFault::dot_folder, ".", "the current folder behind a folder"},
      {"NEWS/./A.TXT", NameFault::dot_folder, ".", "with slashes"},
      {".", NameFault::dot_folder, ".", "the current folder alone"},
      {"..", NameFault::dot_folder, "..", "the parent folder alone"},
      {"D:\\..", NameFault::dot_folder, "..", "the parent folder as the file behind a drive"},
      {"A|B.TXT", NameFault::character, "|", "a pipe"},
      {"A*.TXT", NameFault::character, "*", "a star"},
      {"A?.TXT", NameFault::character, "?", "a question mark outside a long path's prefix"},
      {"\"A\".TXT", NameFault::character, "\"", "a quote"},
      {"<A>.TXT", NameFault::character, "<", "angle brackets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const NameProblem problem = destination_name_problem(c.destination);
    EXPECT_EQ(problem.fault, c.fault) << c.destination;
    EXPECT_EQ(problem.part, c.part) << c.destination;
  }
}

TEST(DestinationNames, TheReasonNamesThePartAndWhatWindowsMakesOfIt) {
  const std::string device = destination_name_reason(destination_name_problem("AUX.TXT"));
  EXPECT_EQ(device.rfind("AUX.TXT ", 0), 0u) << device;
  const std::string dot = destination_name_reason(destination_name_problem("NEWS.\\A.TXT"));
  EXPECT_NE(dot.find("'NEWS.'"), std::string::npos) << dot;
  EXPECT_NE(dot.find("'NEWS'"), std::string::npos) << dot;
  const std::string up = destination_name_reason(destination_name_problem("X\\..\\Y.TXT"));
  EXPECT_EQ(up.rfind("'..' ", 0), 0u) << up;
  EXPECT_EQ(destination_name_reason({}), "");
}

}  // namespace
