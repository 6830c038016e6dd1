// Signing in to the account: where the password comes from, and how it is given to the server
// (AUTHENTICATE PLAIN where announced, else LOGIN). The password stays in memory; it is never
// printed and never written to a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "upload/imap_session.h"

// The password of `user` at `host` in the text of a .netrc file ("machine HOST login USER
// password PASS", or a "default" entry); nothing when no entry gives one.
[[nodiscard]] std::optional<std::string> netrc_password(std::string_view text, std::string_view host,
                                                        std::string_view user);

// The password: the first line of `password_file` (DOS form; empty for none), else ~/.netrc's
// entry, else asked on the terminal without echo. Nothing after the message that says why
// (a file others may read, one that cannot be read, no terminal to ask on).
[[nodiscard]] std::optional<std::string> account_password(const std::string& password_file,
                                                          std::string_view host,
                                                          std::string_view user);

enum class SignInResult {
  signed_in,
  refused,  // the server said no: `reason` has its words
  lost,     // the connection was lost
};

// Signs in as `user`; the server's capabilities are those after the sign-in.
[[nodiscard]] SignInResult sign_in(ImapSession& session, const std::string& user,
                                   const std::string& password, std::string& reason);

// The initial response of AUTHENTICATE XOAUTH2: base64 of "user=" USER ^A "auth=Bearer " TOKEN
// ^A ^A, as the providers that take OAuth 2 tokens over IMAP define it.
[[nodiscard]] std::string xoauth2_response(std::string_view user, std::string_view token);

// Signs in as `user` with an OAuth 2 access token (AUTHENTICATE XOAUTH2, the response at once
// where the server has SASL-IR). A refused token's error (a continuation request) is answered
// with an empty line, as the mechanism asks, and the refusal's words are the reason.
[[nodiscard]] SignInResult sign_in_oauth2(ImapSession& session, const std::string& user,
                                          const std::string& token, std::string& reason);
