// One IMAP4rev1 connection (RFC 3501): commands out, responses in, and the capabilities the
// server announced. Commands may be pipelined: each has its tag, and its completion is waited
// for by that tag, the untagged responses before it gathered.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_link.h"

// An untagged response ("* ..."), or a continuation request ("+ ..."): its line with each
// literal's "{N}" left in place, and the literals' bytes in order.
struct ImapResponse {
  std::string line;
  std::vector<std::string> literals;
};

// The completion of a command.
struct ImapCompletion {
  std::string status;  // "OK", "NO" or "BAD"; empty when the connection was lost
  std::string code;    // the response code without its brackets ("APPENDUID 38505 3955")
  std::string text;    // the human-readable rest
};

struct ImapSession {
  NetLink link;
  std::string received;               // bytes received and not yet taken apart
  unsigned next_tag = 1;
  std::set<std::string> capabilities;  // upper case: "IMAP4REV1", "LITERAL+", "AUTH=PLAIN"
  std::vector<ImapResponse> untagged;  // gathered since the last wait that cleared them
  bool lost = false;                   // the connection failed; `link.failure` says why
  bool utf8 = false;                   // UTF8=ACCEPT enabled: quoted strings may hold UTF-8
  std::map<std::string, ImapCompletion> early;  // completions of tags not yet waited for
};

// Whether the server announced the capability (upper case).
[[nodiscard]] bool has_capability(const ImapSession& session, std::string_view name);

// Takes the capabilities of a "CAPABILITY ..." text (a response or a response code).
void take_capabilities(ImapSession& session, std::string_view text);

// Reads the next whole response; false when the connection was lost.
[[nodiscard]] bool read_response(ImapSession& session, ImapResponse& response);

// Sends a command (without its tag and line end) and returns its tag; on a lost connection
// `lost` is set, and waiting for the tag then gives an empty status.
[[nodiscard]] std::string send_command(ImapSession& session, std::string_view command);

// Sends raw bytes (the rest of a command behind a literal); false when the connection was lost.
bool send_bytes(ImapSession& session, std::string_view bytes);

// Reads responses until the completion of `tag`; untagged ones are gathered in
// session.untagged. A "+" continuation request is returned as a completion with status "+".
[[nodiscard]] ImapCompletion wait_for(ImapSession& session, const std::string& tag);

// Sends a command and waits for its completion.
[[nodiscard]] ImapCompletion run_command(ImapSession& session, std::string_view command);

// Sends the commands pipelined, at most `window` of them in flight, and returns their
// completions in order; the untagged responses are gathered in session.untagged. On a lost
// connection the completions from there on have an empty status.
[[nodiscard]] std::vector<ImapCompletion> run_commands(ImapSession& session,
                                                       std::span<const std::string> commands,
                                                       std::size_t window);

// A string as a command argument: quoted (UTF-8 too, once UTF8=ACCEPT is enabled), or a
// literal ({N}) when it holds bytes a quoted string cannot; the literal is non-synchronizing
// (LITERAL+) where announced.
[[nodiscard]] std::string imap_string(const ImapSession& session, std::string_view text);

// Reads an astring or nstring at `at` of a response line (quoted, atom, NIL or "{N}" with the
// next of the literals); `at` moves behind it.
[[nodiscard]] std::string read_string(const ImapResponse& response, std::size_t& at,
                                      std::size_t& literal);

// The UIDVALIDITY V of an "APPENDUID V SET" response code (RFC 4315); 0 when the code is none.
[[nodiscard]] std::uint32_t appended_uidvalidity(const ImapCompletion& c);

// The UIDs of an "APPENDUID V SET" response code (RFC 4315), in the order of the appended mails;
// empty when the code holds none, or more than `most`.
[[nodiscard]] std::vector<std::uint32_t> appended_uids(const ImapCompletion& c, std::size_t most);
