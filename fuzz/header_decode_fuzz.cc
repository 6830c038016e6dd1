// The decoded view of a header line. The first byte of the input says where a long line's piece
// ends; the rest is the line. The view stays within twice the line's length; a line without
// eight-bit bytes (encoded-words and raw ISO-2022-JP only) gives the same view and the same
// matches in two pieces as in one.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text/header_decode.h"

namespace {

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
