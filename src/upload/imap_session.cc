#include "upload/imap_session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

constexpr std::size_t kReceiveRoom = 64 * 1024;
constexpr std::size_t kLineMax = 1024 * 1024;          // a response line, literals aside
constexpr std::size_t kLiteralMax = 256 * 1024 * 1024;  // one literal of a response

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Receives more bytes; false when the connection was lost.
bool receive_more(ImapSession& s) {
  if (s.lost || s.link.state == nullptr) return false;
  char buffer[kReceiveRoom];
  const long got = net_receive(s.link, buffer, sizeof buffer);
  if (got <= 0) {
    if (got == 0) s.link.failure = "the server closed the connection";
    s.lost = true;
    return false;
  }
  s.received.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// One line of the received bytes, without its CR LF.
bool read_line(ImapSession& s, std::string& line) {
  for (std::size_t from = 0;;) {
    const std::size_t end = s.received.find("\r\n", from);
    if (end != std::string::npos) {
      line.assign(s.received, 0, end);
      s.received.erase(0, end + 2);
      return true;
    }
    if (s.received.size() > kLineMax) {
      s.link.failure = "the server sent a line too long";
      s.lost = true;
      return false;
    }
    from = s.received.empty() ? 0 : s.received.size() - 1;
    if (!receive_more(s)) return false;
  }
}

// The count N of a line that ends in "{N}", else -1.
long long literal_at_end(std::string_view line) {
  if (!line.ends_with("}")) return -1;
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos || open + 2 > line.size() - 1) return -1;
  long long count = 0;
  for (std::size_t i = open + 1; i + 1 < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    count = count * 10 + (line[i] - '0');
    if (static_cast<std::size_t>(count) > kLiteralMax) return -1;
  }
  return count;
}

// The status, response code and text of "OK [CODE] text".
ImapCompletion completion_of(std::string_view rest) {
  ImapCompletion c;
  const std::size_t blank = rest.find(' ');
  c.status = upper(rest.substr(0, blank));
  std::string_view text = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    if (close != std::string_view::npos) {
      c.code = text.substr(1, close - 1);
      text.remove_prefix(std::min(text.size(), close + 2));
    }
  }
  c.text = text;
  return c;
}

}  // namespace

bool has_capability(const ImapSession& session, std::string_view name) {
  return session.capabilities.contains(std::string(name));
}

void take_capabilities(ImapSession& session, std::string_view text) {
  const std::string words = upper(text);
  if (!words.starts_with("CAPABILITY ")) return;
  session.capabilities.clear();
  std::size_t at = 11;
  while (at < words.size()) {
    const std::size_t blank = std::min(words.find(' ', at), words.size());
    if (blank > at) session.capabilities.insert(words.substr(at, blank - at));
    at = blank + 1;
  }
}

bool read_response(ImapSession& session, ImapResponse& response) {
  response.line.clear();
  response.literals.clear();
  std::string line;
  for (;;) {
    if (!read_line(session, line)) return false;
    response.line += line;
    const long long count = literal_at_end(line);
    if (count < 0) return true;
    const auto size = static_cast<std::size_t>(count);
    while (session.received.size() < size) {
      if (!receive_more(session)) return false;
    }
    response.literals.emplace_back(session.received, 0, size);
    session.received.erase(0, size);
  }
}

std::string send_command(ImapSession& session, std::string_view command) {
  std::string tag = "A" + std::to_string(session.next_tag++);
  std::string line = tag;
  line.append(" ").append(command).append("\r\n");
  (void)send_bytes(session, line);
  return tag;
}

bool send_bytes(ImapSession& session, std::string_view bytes) {
  if (session.lost || session.link.state == nullptr) return false;
  if (net_send(session.link, bytes)) return true;
  session.lost = true;
  return false;
}

ImapCompletion wait_for(ImapSession& session, const std::string& tag) {
  if (const auto early = session.early.find(tag); early != session.early.end()) {
    ImapCompletion c = std::move(early->second);
    session.early.erase(early);
    return c;
  }
  ImapResponse response;
  while (read_response(session, response)) {
    const std::string_view line = response.line;
    if (line.starts_with("* ")) {
      const std::string_view rest = line.substr(2);
      const ImapCompletion status = completion_of(rest);
      if (status.code.starts_with("CAPABILITY ") || status.code.starts_with("capability ")) {
        take_capabilities(session, status.code);
      }
      if (upper(rest.substr(0, 11)) == "CAPABILITY ") take_capabilities(session, rest);
      if (status.status == "BYE") {
        session.link.failure = "the server ended the connection: " + status.text;
      }
      session.untagged.push_back(std::move(response));
      continue;
    }
    if (line.starts_with("+")) {
      ImapCompletion c;
      c.status = "+";
      c.text = line.substr(std::min<std::size_t>(2, line.size()));
      return c;
    }
    if (line.starts_with(tag + " ")) {
      ImapCompletion c = completion_of(line.substr(tag.size() + 1));
      if (upper(c.code).starts_with("CAPABILITY ")) take_capabilities(session, c.code);
      return c;
    }
    // The completion of another command in flight, kept for whoever waits for it.
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos && line.starts_with("A")) {
      session.early[std::string(line.substr(0, blank))] = completion_of(line.substr(blank + 1));
    }
  }
  return {};
}

ImapCompletion run_command(ImapSession& session, std::string_view command) {
  const std::string tag = send_command(session, command);
  return wait_for(session, tag);
}

std::vector<ImapCompletion> run_commands(ImapSession& session, std::span<const std::string> commands,
                                         std::size_t window) {
  std::vector<std::string> tags;
  std::vector<ImapCompletion> done;
  tags.reserve(commands.size());
  done.reserve(commands.size());
  const std::size_t most = std::max<std::size_t>(window, 1);
  for (const std::string& command : commands) {
    // The server's answers wait in its sending buffer while more commands go: a bounded number
    // in flight, so that neither side blocks on a full buffer.
    if (tags.size() - done.size() >= most) done.push_back(wait_for(session, tags[done.size()]));
    tags.push_back(send_command(session, command));
  }
  while (done.size() < tags.size()) done.push_back(wait_for(session, tags[done.size()]));
  return done;
}

std::string imap_string(const ImapSession& session, std::string_view text) {
  const bool quotable = std::none_of(text.begin(), text.end(), [&session](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\r' || u == '\n' || u == 0 || (u >= 0x80 && !session.utf8);
  });
  if (quotable) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  }
  const bool plus = has_capability(session, "LITERAL+");
  return "{" + std::to_string(text.size()) + (plus ? "+" : "") + "}\r\n" + std::string(text);
}

std::string read_string(const ImapResponse& response, std::size_t& at, std::size_t& literal) {
  const std::string& line = response.line;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size()) return {};
  if (line[at] == '"') {
    std::string out;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      out.push_back(line[at]);
    }
    ++at;
    return out;
  }
  if (line[at] == '{') {
    at = line.find('}', at);
    at = at == std::string::npos ? line.size() : at + 1;
    return literal < response.literals.size() ? response.literals[literal++] : std::string{};
  }
  const std::size_t end = std::min(line.find_first_of(" )", at), line.size());
  std::string atom = line.substr(at, end - at);
  at = end;
  return upper(atom) == "NIL" ? std::string{} : atom;
}

std::uint32_t appended_uidvalidity(const ImapCompletion& c) {
  if (!c.code.starts_with("APPENDUID ")) return 0;
  std::uint64_t value = 0;
  const char* const end = c.code.data() + c.code.size();
  const auto [past, error] = std::from_chars(c.code.data() + 10, end, value);
  if (error != std::errc{} || past == end || *past != ' ' || value > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> appended_uids(const ImapCompletion& c, std::size_t most) {
  if (!c.code.starts_with("APPENDUID ")) return {};
  const std::size_t blank = c.code.find(' ', 10);
  if (blank == std::string::npos) return {};
  std::vector<std::uint32_t> uids;
  const char* at = c.code.data() + blank + 1;
  const char* const end = c.code.data() + c.code.size();
  const auto number = [&at, end](std::uint64_t& value) {
    const auto [past, error] = std::from_chars(at, end, value);
    at = past;
    return error == std::errc{} && value > 0 && value <= UINT32_MAX;
  };
  for (;;) {
    std::uint64_t first = 0;
    if (!number(first)) return {};
    std::uint64_t last = first;
    if (at < end && *at == ':') {
      ++at;
      if (!number(last)) return {};
    }
    const std::uint64_t low = std::min(first, last);
    const std::uint64_t high = std::max(first, last);
    if (high - low >= most - uids.size()) return {};  // more than `most`
    for (std::uint64_t uid = low; uid <= high; ++uid) uids.push_back(static_cast<std::uint32_t>(uid));
    if (at == end) return uids;
    if (*at != ',') return {};
    ++at;
  }
}
