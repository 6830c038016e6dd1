#include "platform/host_text.h"

#include <windows.h>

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
