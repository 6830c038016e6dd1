#include "export/meant_text.h"

#include "platform/host_text.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

std::optional<std::string> meant_utf8(std::string_view cp932, JisMeaning meaning) {
  if (meaning == JisMeaning::windows) return cp932_to_utf8(cp932);
  // The host converts the text between the disputed characters; they are written here.
  std::string out;
  std::size_t from = 0;
  const auto flush = [&](std::size_t to) {
    const std::optional<std::string> piece = cp932_to_utf8(cp932.substr(from, to - from));
    if (piece) out.append(*piece);
    return piece.has_value();
  };
  for (std::size_t i = 0; i < cp932.size();) {
    const std::size_t length = sjis_char_length(cp932, i);
    const std::string_view standard =
        length == 2 ? standard_meaning(static_cast<unsigned char>(cp932[i]),
                                       static_cast<unsigned char>(cp932[i + 1]))
                    : std::string_view();
    if (!standard.empty()) {
      if (!flush(i)) return std::nullopt;
      out.append(standard);
      from = i + length;
    }
    i += length;
  }
  if (!flush(cp932.size())) return std::nullopt;
  return out;
}
