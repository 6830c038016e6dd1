#include "platform/host_text.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opened on first use and kept for the run.
struct Converters {
  bool opened = false;
  iconv_t to_utf8 = kNoConverter;
  iconv_t to_cp932 = kNoConverter;
};
Converters g_converters;

Converters& converters() {
  if (!g_converters.opened) {
    g_converters.opened = true;
    g_converters.to_utf8 = ::iconv_open("UTF-8", "CP932");
    g_converters.to_cp932 = ::iconv_open("CP932", "UTF-8");
  }
  return g_converters;
}

// Converts the whole text. A byte that does not convert fails the conversion, or, when
// `keep_unconverted`, goes out as it is and the conversion goes on behind it.
bool convert(iconv_t cd, std::string_view in, std::string& out, bool keep_unconverted) {
  out.clear();
  if (cd == kNoConverter) {
    if (!keep_unconverted) return false;
    out.assign(in);
    return true;
  }
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  std::array<char, 1024> chunk;
  while (left > 0) {
    char* dst = chunk.data();
    std::size_t room = chunk.size();
    const std::size_t done = ::iconv(cd, &src, &left, &dst, &room);
    out.append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (!keep_unconverted) return false;
    out.push_back(*src);  // an invalid or incomplete sequence: its first byte stays raw
    ++src;
    --left;
  }
  return true;
}

}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  std::string out;
  if (!convert(converters().to_utf8, cp932, out, false)) return std::nullopt;
  return out;
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  std::string out;
  if (!convert(converters().to_cp932, utf8, out, false)) return std::nullopt;
  return out;
}

std::string cp932_to_utf8_for_display(std::string_view cp932) {
  std::string out;
  (void)convert(converters().to_utf8, cp932, out, true);
  return out;
}
