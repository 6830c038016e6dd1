// The decoded view of a header line. The first byte of the input says where a long line's piece
// ends; the rest is the line. The view stays within twice the line's length; a line without
// eight-bit bytes (encoded-words and raw ISO-2022-JP only) gives the same view and the same
// matches in two pieces as in one. The line's bytes as the text of one encoded-word read as
// they do cut at the same place into two adjacent words of its charset, one in B, one in Q (for
// the charsets whose characters are known by their first byte; UTF-8 when the line is UTF-8).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/host_text.h"
#include "text/header_decode.h"

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    const std::size_t digits = bytes.size() - i >= 3 ? 4 : bytes.size() - i + 1;
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k < digits ? kDigits[(bits >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

std::string q_encoded(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    std::array<char, 4> hex{};
    std::snprintf(hex.data(), hex.size(), "=%02X", static_cast<unsigned char>(c));
    out += hex.data();
  }
  return out;
}

void check_split_words(std::string_view bytes, std::size_t cut, unsigned choice) {
  static constexpr std::array<std::string_view, 4> kCharsets = {"ISO-2022-JP", "Shift_JIS",
                                                                "ISO-8859-1", "UTF-8"};
  const std::string_view charset = kCharsets[choice % kCharsets.size()];
  if (3 * bytes.size() + 20 > kEncodedWordMax || (charset == "UTF-8" && !is_utf8(bytes))) return;
  const std::string head = "=?" + std::string(charset);
  const std::string one = head + "?Q?" + q_encoded(bytes) + "?=";
  const std::string two = head + "?B?" + base64(bytes.substr(0, cut)) + "?= " + head + "?q?" +
                          q_encoded(bytes.substr(cut)) + "?=";
  if (decoded_header_line(one) != decoded_header_line(two)) std::abort();
}

bool holds_eight_bit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::string in_two_pieces(std::string_view line, std::size_t cut) {
  HeaderDecoder decoder;
  std::string view;
  decode_header_piece(decoder, line.substr(0, cut), false, view);
  decode_header_piece(decoder, line.substr(cut), true, view);
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = line.empty() ? 0 : data[0] % (line.size() + 1);
  const std::string whole = decoded_header_line(line);
  if (whole.size() > 2 * line.size()) std::abort();
  check_split_words(line, cut, data[0] / 64u);
  if (holds_eight_bit(line)) {
    (void)in_two_pieces(line, cut);
    return 0;
  }
  if (in_two_pieces(line, cut) != whole) std::abort();
  // A piece of the view, sought across the same cut, is found.
  const std::string search = whole.substr(whole.size() / 3, 1 + data[0] % 7);
  HeaderSearch state;
  begin_header_search(state, search);
  const bool found = header_search_piece(state, line.substr(0, cut), false) ||
                     header_search_piece(state, line.substr(cut), true);
  if (!found) std::abort();
  return 0;
}
