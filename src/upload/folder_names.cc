#include "upload/folder_names.h"

#include <cstdint>

#include "export/mail_export.h"
#include "platform/host_text.h"

namespace {

// The code points of UTF-8 text; nothing when it is not UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = 1;
    char32_t point = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0x80) {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(length) > utf8.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return std::nullopt;
    }
    points.push_back(point);
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// One run of characters that are not printable ASCII, as "&BASE64-".
void append_shifted(std::string& out, const std::vector<std::uint16_t>& units) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  out.push_back('&');
  std::uint32_t bits = 0;
  int count = 0;
  for (const std::uint16_t unit : units) {
    bits = (bits << 16) | unit;
    count += 16;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 0x3F]);
    }
    bits &= (1u << count) - 1;
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  out.push_back('-');
}

}  // namespace

std::optional<std::string> modified_utf7(std::string_view utf8) {
  const std::optional<std::vector<char32_t>> points = code_points(utf8);
  if (!points) return std::nullopt;
  std::string out;
  std::vector<std::uint16_t> units;
  for (const char32_t point : *points) {
    if (point >= 0x20 && point <= 0x7E) {
      if (!units.empty()) append_shifted(out, units);
      units.clear();
      out += point == '&' ? "&-" : std::string(1, static_cast<char>(point));
    } else if (point >= 0x10000) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((point - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(point));
    }
  }
  if (!units.empty()) append_shifted(out, units);
  return out;
}

std::optional<std::vector<std::string>> folder_levels(std::string_view url_folder,
                                                      const std::vector<std::string>& directories,
                                                      std::string_view file, char separator) {
  std::vector<std::string> levels;
  for (std::size_t at = 0; !url_folder.empty() && at <= url_folder.size();) {
    const std::size_t slash = std::min(url_folder.find('/', at), url_folder.size());
    levels.emplace_back(url_folder.substr(at, slash - at));
    at = slash + 1;
  }
  std::vector<std::string> names = directories;
  names.push_back(export_stem(file));
  for (const std::string& name : names) {
    std::optional<std::string> utf8 = cp932_to_utf8(name);
    if (!utf8) return std::nullopt;
    levels.push_back(std::move(*utf8));
  }
  for (std::string& level : levels) {
    for (char& c : level) {
      if (c == separator) c = '_';
    }
  }
  return levels;
}

std::string server_folder_name(const std::vector<std::string>& levels, char separator,
                               bool utf8_accepted) {
  std::string name;
  for (const std::string& level : levels) {
    if (!name.empty()) name.push_back(separator);
    name += utf8_accepted ? level : modified_utf7(level).value_or(level);
  }
  return name;
}
