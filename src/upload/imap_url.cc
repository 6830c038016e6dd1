#include "upload/imap_url.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with each %XX as its byte; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<ImapUrl> read_imap_url(std::string_view text, std::string& fault) {
  ImapUrl url;
  if (text.starts_with("imaps://")) {
    text.remove_prefix(8);
  } else if (text.starts_with("imap://")) {
    text.remove_prefix(7);
    url.tls_at_once = false;
    url.port = 143;
  } else {
    fault = "it begins with neither imaps:// nor imap://";
    return std::nullopt;
  }
  const std::size_t slash = text.find('/');
  const std::string_view authority = text.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) {
    fault = "it names no user (USER@HOST)";
    return std::nullopt;
  }
  const std::optional<std::string> user = decoded(authority.substr(0, at));
  if (!user || user->empty() || user->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    fault = "the user name is not well formed";
    return std::nullopt;
  }
  url.user = *user;
  std::string_view host_port = authority.substr(at + 1);
  std::string_view port_text;
  if (host_port.starts_with("[")) {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      fault = "an IPv6 address lacks its \"]\"";
      return std::nullopt;
    }
    url.host = host_port.substr(1, close - 1);
    const std::string_view rest = host_port.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) {
      fault = "the host is not well formed";
      return std::nullopt;
    }
    if (!rest.empty()) port_text = rest.substr(1);
    if (rest == ":") port_text = ":";
  } else {
    const std::size_t colon = host_port.find(':');
    url.host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) port_text = host_port.substr(colon + 1);
    if (colon != std::string_view::npos && port_text.empty()) port_text = ":";
  }
  if (url.host.empty() || url.host.find_first_of(" \t%@") != std::string::npos) {
    fault = "it names no host";
    return std::nullopt;
  }
  if (!port_text.empty()) {
    int port = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9' || port > 6553) {
        port = -1;
        break;
      }
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
      fault = "the port is no number from 1 to 65535";
      return std::nullopt;
    }
    url.port = port;
  }
  while (path.ends_with("/")) path.remove_suffix(1);
  const std::optional<std::string> folder = decoded(path);
  if (!folder || folder->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      folder->find("//") != std::string::npos || folder->starts_with("/")) {
    fault = "the folder is not well formed";
    return std::nullopt;
  }
  url.folder = *folder;
  return url;
}

std::string account_name(const ImapUrl& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return url.user + "@" + (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}
