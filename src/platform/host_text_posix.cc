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

// For convert_to_cp932: each charset to UCS-4, then UCS-4 to CP932, so that a character that
// does not convert is known by its place and stood in for alone.
struct TableConverters {
  std::array<bool, 3> opened{};
  std::array<iconv_t, 3> to_ucs4{kNoConverter, kNoConverter, kNoConverter};
  bool cp932_opened = false;
  iconv_t ucs4_to_cp932 = kNoConverter;
};
TableConverters g_table_converters;

constexpr char kUcs4[] = "UTF-32BE";  // no byte-order mark
constexpr std::string_view kGetaUcs4("\x00\x00\x30\x13", 4);
constexpr std::string_view kGetaCp932("\x81\xAC", 2);

iconv_t open_to_ucs4(HostCharset charset) {
  switch (charset) {
    case HostCharset::utf8:
      return ::iconv_open(kUcs4, "UTF-8");
    case HostCharset::euc_jp: {
      // The Microsoft flavour holds the NEC row 13 and the IBM characters of CP932.
      const iconv_t cd = ::iconv_open(kUcs4, "EUC-JP-MS");
      return cd != kNoConverter ? cd : ::iconv_open(kUcs4, "EUC-JP");
    }
    case HostCharset::latin1:
      return ::iconv_open(kUcs4, "ISO-8859-1");
  }
  return kNoConverter;
}

iconv_t to_ucs4(HostCharset charset) {
  const auto index = static_cast<std::size_t>(charset);
  auto& table = g_table_converters;
  if (!table.opened[index]) {
    table.opened[index] = true;
    table.to_ucs4[index] = open_to_ucs4(charset);
  }
  return table.to_ucs4[index];
}

iconv_t ucs4_to_cp932() {
  auto& table = g_table_converters;
  if (!table.cp932_opened) {
    table.cp932_opened = true;
    table.ucs4_to_cp932 = ::iconv_open("CP932", kUcs4);
  }
  return table.ucs4_to_cp932;
}

// Converts the whole text. Where a sequence does not convert (or ends the text unfinished),
// `unconverted` is told how many bytes are left from there and says how many of them to pass
// over, having put what stands for them into `out`; -1 from it fails the conversion.
template <typename Unconverted>
bool convert_each(iconv_t cd, std::string_view in, std::string& out, Unconverted unconverted) {
  out.clear();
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
    const std::ptrdiff_t passed = unconverted(std::string_view(src, left), errno == EINVAL);
    if (passed < 0) return false;
    src += passed;
    left -= static_cast<std::size_t>(passed);
  }
  return true;
}

// Converts the whole text; where a sequence does not convert, the stand-in goes out and the
// conversion goes on `skip` bytes behind it (an unfinished sequence at the end: the stand-in
// ends the text).
void convert_standing_in(iconv_t cd, std::string_view in, std::string& out,
                         std::string_view stand_in, std::size_t skip) {
  (void)convert_each(cd, in, out, [&](std::string_view rest, bool unfinished) {
    out.append(stand_in);
    return static_cast<std::ptrdiff_t>(unfinished || skip > rest.size() ? rest.size() : skip);
  });
}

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
  if (cd == kNoConverter) {
    out.clear();
    if (!keep_unconverted) return false;
    out.assign(in);
    return true;
  }
  return convert_each(cd, in, out, [&](std::string_view rest, bool) -> std::ptrdiff_t {
    if (!keep_unconverted) return -1;
    out.push_back(rest.front());  // an invalid or incomplete sequence: its first byte stays raw
    return 1;
  });
}

}  // namespace

// ASCII, the text of most messages and paths, needs no converter.
std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  if (is_ascii(cp932)) return std::string(cp932);
  std::string out;
  if (!convert(converters().to_utf8, cp932, out, false)) return std::nullopt;
  return out;
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  std::string out;
  if (!convert(converters().to_cp932, utf8, out, false)) return std::nullopt;
  return out;
}

std::string cp932_to_utf8_for_display(std::string_view cp932) {
  if (is_ascii(cp932)) return std::string(cp932);
  std::string out;
  (void)convert(converters().to_utf8, cp932, out, true);
  return out;
}

std::optional<std::string> convert_to_cp932(HostCharset charset, std::string_view bytes) {
  const iconv_t first = to_ucs4(charset);
  const iconv_t second = ucs4_to_cp932();
  if (first == kNoConverter || second == kNoConverter) return std::nullopt;
  std::string ucs4;
  convert_standing_in(first, bytes, ucs4, kGetaUcs4, 1);
  std::string out;
  convert_standing_in(second, ucs4, out, kGetaCp932, 4);
  return out;
}
