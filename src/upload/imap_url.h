// The account an upload goes to, as a URL: imaps://USER@HOST[:PORT][/FOLDER] (TLS from the
// first byte, port 993) or imap://USER@HOST[:PORT][/FOLDER] (STARTTLS, port 143). USER and
// FOLDER may hold %XX escapes ("%40" for an "@" of the user name); HOST may be an IPv6
// address in brackets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ImapUrl {
  bool tls_at_once = true;  // imaps
  std::string user;         // the escapes decoded
  std::string host;         // without brackets
  int port = 993;
  std::string folder;       // the escapes decoded, "/" between its levels; empty: the top
};

// The account of the URL; nothing, with what is wrong in `fault`, for a URL of another form.
[[nodiscard]] std::optional<ImapUrl> read_imap_url(std::string_view text, std::string& fault);

// "USER@HOST:PORT", as a message names the account (never with a password).
[[nodiscard]] std::string account_name(const ImapUrl& url);
