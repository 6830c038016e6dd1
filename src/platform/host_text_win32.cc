#include "platform/host_text.h"

#include <windows.h>

#include "platform/eucjp_cp932.h"
#include "platform/win32_support.h"

namespace {

constexpr UINT kCp932 = 932;

// Converts text of one code page into UTF-16; false when a byte does not convert.
bool to_wide(UINT code_page, std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int n =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                               n) == n;
}

std::string utf8_of_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// The length of the CP932 character that begins the text: two bytes behind a lead byte.
std::size_t character_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  return double_byte && text.size() >= 2 ? 2 : 1;
}

// Windows maps the single bytes 0x80, 0xA0 and 0xFD to 0xFF, which CP932 leaves unassigned, to
// control and private-use characters; here they are no CP932, as on every other system.
bool has_unassigned_byte(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = character_length(text);
    const auto byte = static_cast<unsigned char>(text[0]);
    if (length == 1 && (byte == 0x80 || byte == 0xA0 || byte >= 0xFD)) return true;
    text.remove_prefix(length);
  }
  return false;
}

}  // namespace

bool wide_of_cp932(std::string_view cp932, std::wstring& wide) {
  return !has_unassigned_byte(cp932) && to_wide(kCp932, cp932, wide);
}

bool cp932_of_wide(std::wstring_view wide, std::string& cp932) {
  cp932.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int n = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                      "?", &defaulted);
  if (n <= 0) return false;
  cp932.resize(static_cast<std::size_t>(n));
  defaulted = FALSE;
  const int done = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                         cp932.data(), n, "?", &defaulted);
  return done == n && !defaulted;
}

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  std::wstring wide;
  if (!wide_of_cp932(cp932, wide)) return std::nullopt;
  return utf8_of_wide(wide);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  std::wstring wide;
  std::string cp932;
  if (!to_wide(CP_UTF8, utf8, wide) || !cp932_of_wide(wide, cp932)) return std::nullopt;
  return cp932;
}

std::string cp932_to_utf8_for_display(std::string_view cp932) {
  std::string out;
  std::wstring wide;
  while (!cp932.empty()) {
    std::size_t length = character_length(cp932);
    if (wide_of_cp932(cp932.substr(0, length), wide)) {
      out += utf8_of_wide(wide);
    } else {
      length = 1;  // a byte that does not convert stays as it is; the next one starts afresh
      out.push_back(cp932[0]);
    }
    cp932.remove_prefix(length);
  }
  return out;
}

namespace {

constexpr std::string_view kGeta("\x81\xAC", 2);

// Where glibc's CP932 takes the JIS forms of a few signs one way, and Windows has no mapping
// without best fit: the same CP932 codes here, so that both builds match alike.
struct JisSign {
  wchar_t unicode;
  const char* cp932;
};
constexpr JisSign kJisSigns[] = {
    {0x301C, "\x81\x60"}, {0x2016, "\x81\x61"}, {0x2212, "\x81\x7C"},
    {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00AC, "\x81\xCA"},
    {0x2014, "\x81\x5C"}, {0x203E, "\x7E"},      {0x00A5, "\x5C"},
};

// One character in UTF-16 (one code unit or a surrogate pair) in CP932, or the geta mark.
void append_cp932_of(std::wstring_view character, std::string& out) {
  for (const JisSign& sign : kJisSigns) {
    if (character.size() == 1 && character[0] == sign.unicode) {
      out += sign.cp932;
      return;
    }
  }
  std::string cp932;
  out += cp932_of_wide(character, cp932) ? std::string_view(cp932) : kGeta;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC0 ? 2 : 1;
}

// Whether the bytes, shorter than their lead byte says, could begin a UTF-8 sequence.
bool is_utf8_start(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0xC2 || lead > 0xF4) return false;
  for (const char c : bytes.substr(1)) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) return false;
  }
  return true;
}

// A sequence that is no UTF-8 is one mark, and the next byte starts afresh; one cut off at the
// end ends the text with its mark.
void utf8_to_cp932_standing_in(std::string_view bytes, std::string& out) {
  std::wstring wide;
  while (!bytes.empty()) {
    const std::size_t length = utf8_length(static_cast<unsigned char>(bytes[0]));
    if (length > bytes.size() && is_utf8_start(bytes)) {
      out += kGeta;
      return;
    }
    const std::string_view sequence = bytes.substr(0, length);
    if (length > bytes.size() || !is_utf8(sequence) || !to_wide(CP_UTF8, sequence, wide)) {
      out += kGeta;
      bytes.remove_prefix(1);
      continue;
    }
    append_cp932_of(wide, out);
    bytes.remove_prefix(length);
  }
}

void append_code(std::uint16_t code, std::string& out) {
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

bool in_grid(unsigned char byte) { return byte >= 0xA1 && byte <= 0xFE; }

// The table's answer for the character at the front: its code, and how many bytes it takes
// (0: cut off at the end).
std::uint16_t euc_jp_code(std::string_view bytes, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  length = lead == 0x8F ? 3 : lead == 0x8E || in_grid(lead) ? 2 : 1;
  if (length == 1) return lead < 0x80 ? lead : kNotEucJp;
  if (bytes.size() < length) {
    length = 0;
    return kNotEucJp;
  }
  if (!in_grid(byte(1)) || (length == 3 && !in_grid(byte(2)))) return kNotEucJp;
  if (lead == 0x8E) return kEucJpKana[byte(1) - 0xA1];
  if (lead == 0x8F) return kEucJpThreeBytes[(byte(1) - 0xA1) * 94 + (byte(2) - 0xA1)];
  return kEucJpTwoBytes[(lead - 0xA1) * 94 + (byte(1) - 0xA1)];
}

void euc_jp_to_cp932_standing_in(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    std::size_t length = 0;
    const std::uint16_t code = euc_jp_code(bytes, length);
    if (length == 0) {
      out += kGeta;
      return;
    }
    if (code == kNotEucJp) {
      out += kGeta;
      bytes.remove_prefix(1);
      continue;
    }
    if (code == kNotInCp932) {
      out += kGeta;
    } else {
      append_code(code, out);
    }
    bytes.remove_prefix(length);
  }
}

}  // namespace

std::optional<std::string> convert_to_cp932(HostCharset charset, std::string_view bytes) {
  std::string out;
  switch (charset) {
    case HostCharset::utf8:
      utf8_to_cp932_standing_in(bytes, out);
      break;
    case HostCharset::euc_jp:
      euc_jp_to_cp932_standing_in(bytes, out);
      break;
    case HostCharset::latin1:
      for (const char byte : bytes) {
        const wchar_t character = static_cast<unsigned char>(byte);
        append_cp932_of(std::wstring_view(&character, 1), out);
      }
      break;
  }
  return out;
}
