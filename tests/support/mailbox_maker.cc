/*
 * Builds a whole mailbox as one byte string from pseudo-random draws. A single generator, started
 * from the caller's seed, takes every decision, and the pieces are appended to the same string in
 * turn: header lines, perhaps an empty line and body lines, then the delimiters. As all draws come
 * from one sequence, adding, removing or moving one changes the mailbox that an existing seed
 * gives.
 */
#include "support/mailbox_maker.h"

#include <array>
#include <random>
#include <string_view>

namespace {

struct Maker {
  std::mt19937 random;
  std::string box;

  // n must not be zero. The standard fixes the output of mt19937 but not that of its
  // distributions, so a remainder gives the same number with any standard library.
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); }
  bool chance(std::uint32_t percent) { return pick(100) < percent; }

  // Of the ten values, 0 to 6 give CR LF, 7 and 8 a bare LF, and 9 gives CR CR LF.
  void line_end() {
    const std::uint32_t kind = pick(10);
    box += kind < 7 ? "\r\n" : kind < 9 ? "\n" : "\r\r\n";
  }

  void line(std::string_view text) {
    box += text;
    line_end();
  }

  // A line of `size` bytes before its line end, the name in front and the text at `at`.
  void long_line(std::string_view name, std::string_view text, std::size_t size, std::size_t at) {
    std::string bytes(name);
    bytes.resize(size > bytes.size() ? size : bytes.size(), 'x');
    // Text that would overlap the name or run past the end is left out, so it never changes the
    // line's size.
    if (at + text.size() <= bytes.size() && at >= name.size()) bytes.replace(at, text.size(), text);
    line(bytes);
  }

  void header_line() {
    static constexpr std::array<std::string_view, 31> kLines = {
        "From: hanako@example.jp", "From: taro@example.jp", "from: HANAKO@x", "FROM:hanako@",
        "From hanako", "To: staff@example.jp", "To: a", "To: b", "Subject: [news] weekly",
        "Subject: \x82\xa8\x92\x6d\x82\xe7\x82\xb9", "Subject: plain", "Sub: [news]",
        "Date: Mon, 3 May 1999 10:00:00 +0900", "date: 1 Jan 00", "Date: Sat, 6 Mar 2021",
        "DATE: Tue, 4 May 99", "X-Date: 1 May 1999", "X-ML: list", "X-ML: other",
        "Received: from mx by mail", "\tfolded line", " folded Date: 1 May 1999", "*star",
        "From: a\rb hanako@", "Date:\r 1 Jun 2001", "Subject:", "From:", "To:staff@", "xyz",
        "Date: 1 Feb 2002 From: hanako@", "Subject: =?ISO-2022-JP?B?GyRCJCpDTiRpJDsbKEI=?="};
    const std::uint32_t kind = pick(100);
    if (kind < 2) {
      line(chance(50) ? "Date: someday" : "Date: 3 May");  // unreadable: ends the file
    } else if (kind < 4) {
      // Its later piece begins like a header line, or like the empty line.
      static constexpr std::array<std::string_view, 5> kTails = {
          "From: hanako@", "Date: 1 Aug 1998", "To: b", "Subject: [news]", ""};
      std::string bytes = "X-Long: ";
      bytes.resize(65536 - (chance(50) ? 0 : 1), '-');
      bytes += kTails[pick(kTails.size())];
      line(bytes);
    } else if (kind < 7) {
      static constexpr std::array<std::size_t, 9> kSizes = {254,   255,   256,   65533,  65534,
                                                            65535, 65536, 65537, 140000};
      static constexpr std::array<std::string_view, 5> kNames = {"Subject: ", "From: ",
                                                                 "Received: ", "Date: ", ""};
      const std::size_t size = kSizes[pick(kSizes.size())];
      const std::string_view name = kNames[pick(kNames.size())];
      const std::string_view text = chance(50) ? "[news]" : "hanako@ 7 Jul 2007";
      // Half of the texts end flush with the line: 6 bytes in a line of 254 start at 248. The
      // smallest size exceeds the longest text, 18 bytes, so the subtraction cannot wrap.
      const std::size_t at = chance(50) ? size - text.size() : pick(static_cast<std::uint32_t>(size));
      long_line(name, text, size, at);
    } else {
      line(kLines[pick(kLines.size())]);
    }
  }

  void body_line() {
    static constexpr std::array<std::string_view, 8> kLines = {
        "body text", "From: hanako@ in the body", "\x0c x", "Date: nothing", "",
        "\x0c", "Subject: [news] quoted", "\x81\x5c\x81\x5c"};
    const std::uint32_t kind = pick(100);
    if (kind < 3) {
      // The line has 65535 to 65537 bytes with the 0x0C at offset 65534: it is the last byte, or
      // one or two follow it.
      long_line("", "\x0c", 65535 + pick(3), 65534);
    } else if (kind < 10) {
      // A delimiter line inside a body ends the mail there.
      line("\x0c");
    } else {
      line(kLines[pick(kLines.size())]);
    }
  }

  void mail() {
    const std::uint32_t header_lines = pick(9);
    for (std::uint32_t i = 0; i < header_lines; ++i) header_line();
    if (chance(70)) {
      line("");
      const std::uint32_t body_lines = pick(6);
      for (std::uint32_t i = 0; i < body_lines; ++i) body_line();
    }
  }
};

}  // namespace

std::string made_mailbox(std::uint32_t seed) {
  Maker m{std::mt19937(seed), {}};
  const std::uint32_t mails = 1 + m.pick(12);
  for (std::uint32_t i = 0; i < mails; ++i) {
    m.mail();
    // Mails are always parted by a delimiter; only the last one draws whether it gets one.
    if (i + 1 < mails || m.chance(50)) m.line("\x0c");
    if (m.chance(10)) m.line("\x0c");
  }
  if (m.chance(10)) m.box += "\x1a";
  if (m.chance(5)) m.box += "tail behind the end";
  return m.box;
}
