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
