#include "upload/sign_in.h"

#include <vector>

#include "export/header_words.h"
#include "platform/secret_input.h"
#include "text/report.h"

namespace {

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// What the completion of a sign-in command means; the capabilities are those after it.
SignInResult signed_in_after(ImapSession& session, const ImapCompletion& done, std::string& reason) {
  if (done.status.empty()) return SignInResult::lost;
  if (done.status != "OK") {
    reason = done.text;
    return SignInResult::refused;
  }
  // Capabilities change with the sign-in; a server that sent none with its OK is asked.
  if (!done.code.starts_with("CAPABILITY")) {
    if (run_command(session, "CAPABILITY").status.empty()) return SignInResult::lost;
  }
  return SignInResult::signed_in;
}

}  // namespace

std::optional<std::string> netrc_password(std::string_view text, std::string_view host,
                                          std::string_view user) {
  const std::vector<std::string_view> words = words_of(text);
  std::optional<std::string> fallback;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool machine = words[i] == "machine" && i + 1 < words.size();
    if (!machine && words[i] != "default") continue;
    const bool ours = machine ? words[i + 1] == host : true;
    std::string_view login;
    std::optional<std::string> password;
    std::size_t k = machine ? i + 2 : i + 1;
    for (; k + 1 < words.size() && words[k] != "machine" && words[k] != "default"; k += 2) {
      if (words[k] == "login") login = words[k + 1];
      if (words[k] == "password") password = std::string(words[k + 1]);
    }
    if (ours && password && (login.empty() || login == user)) {
      if (machine) return password;
      if (!fallback) fallback = password;
    }
    i = k - 1;
  }
  return fallback;
}

std::optional<std::string> account_password(const std::string& password_file, std::string_view host,
                                            std::string_view user) {
  std::string text;
  std::string reason;
  if (!password_file.empty()) {
    switch (read_secret_file(password_file, text, reason)) {
      case SecretFile::read:
        return first_line(text);
      case SecretFile::open_to_others:
        print_error(Msg::upload_secret_file_open, password_file.c_str());
        return std::nullopt;
      case SecretFile::absent:
        reason = "no such file";
        break;
      case SecretFile::failed:
        break;
    }
    print_error(Msg::upload_secret_file_unreadable, password_file.c_str(), reason.c_str());
    return std::nullopt;
  }
  if (const std::optional<std::string> netrc = home_file(".netrc")) {
    switch (read_secret_file(*netrc, text, reason)) {
      case SecretFile::read:
        if (std::optional<std::string> password = netrc_password(text, host, user)) return password;
        break;
      case SecretFile::open_to_others:
        print_error(Msg::upload_secret_file_open, netrc->c_str());
        return std::nullopt;
      case SecretFile::absent:
      case SecretFile::failed:
        break;
    }
  }
  const std::string account = std::string(user) + "@" + std::string(host);
  std::optional<std::string> typed =
      read_secret_from_terminal(shown_output(Msg::upload_password_prompt, account.c_str()));
  if (!typed) print_error(Msg::upload_no_password);
  return typed;
}

SignInResult sign_in(ImapSession& session, const std::string& user, const std::string& password,
                     std::string& reason) {
  ImapCompletion done;
  if (has_capability(session, "AUTH=PLAIN")) {
    // RFC 4616: authorization identity (empty), user, password, NUL between them.
    const std::string response = base64_of(std::string(1, '\0') + user + '\0' + password);
    if (has_capability(session, "SASL-IR")) {
      done = run_command(session, "AUTHENTICATE PLAIN " + response);
    } else {
      const std::string tag = send_command(session, "AUTHENTICATE PLAIN");
      done = wait_for(session, tag);
      if (done.status == "+") {
        (void)send_bytes(session, response + "\r\n");
        done = wait_for(session, tag);
      }
    }
  } else if (!has_capability(session, "LOGINDISABLED")) {
    done = run_command(session, "LOGIN " + imap_string(session, user) + " " +
                                    imap_string(session, password));
  } else {
    reason = "the server takes neither AUTHENTICATE PLAIN nor LOGIN";
    return SignInResult::refused;
  }
  return signed_in_after(session, done, reason);
}

std::string xoauth2_response(std::string_view user, std::string_view token) {
  std::string text = "user=";
  text.append(user).append("\x01" "auth=Bearer ").append(token).append("\x01\x01");
  return base64_of(text);
}

SignInResult sign_in_oauth2(ImapSession& session, const std::string& user, const std::string& token,
                            std::string& reason) {
  if (!has_capability(session, "AUTH=XOAUTH2")) {
    reason = "the server does not take AUTHENTICATE XOAUTH2 (OAuth 2 tokens)";
    return SignInResult::refused;
  }
  const std::string response = xoauth2_response(user, token);
  std::string tag;
  if (has_capability(session, "SASL-IR")) {
    tag = send_command(session, "AUTHENTICATE XOAUTH2 " + response);
  } else {
    tag = send_command(session, "AUTHENTICATE XOAUTH2");
    const ImapCompletion go_on = wait_for(session, tag);
    if (go_on.status != "+") return signed_in_after(session, go_on, reason);
    (void)send_bytes(session, response + "\r\n");
  }
  ImapCompletion done = wait_for(session, tag);
  if (done.status == "+") {
    // The token was refused: the error's details come as a challenge, and the empty response
    // ends the exchange with the server's NO.
    (void)send_bytes(session, "\r\n");
    done = wait_for(session, tag);
  }
  return signed_in_after(session, done, reason);
}
