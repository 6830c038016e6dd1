#include "upload/mail_upload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "export/export_sources.h"
#include "export/mail_export.h"
#include "export/mail_standard.h"
#include "export/mail_time.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "platform/host_text.h"
#include "platform/net_link.h"
#include "platform/private_file.h"
#include "platform/secret_input.h"
#include "progress/progress_line.h"
#include "text/report.h"
#include "text/sjis.h"
#include "upload/folder_names.h"
#include "upload/imap_session.h"
#include "upload/sign_in.h"
#include "upload/upload_journal.h"

namespace {

constexpr int kTimeoutSeconds = 120;      // without progress on the connection
constexpr int kReconnects = 4;            // tries after a connection is lost, pauses growing
constexpr std::size_t kBatchMails = 64;   // mails in flight at once (APPENDs, or one MULTIAPPEND)
constexpr std::size_t kBatchBytes = 8u << 20;
// A MULTIAPPEND is one transaction of the server's: the batches of a folder grow from kBatchMails,
// twice as many mails each time, so that a refusal comes early and a long folder goes in few.
constexpr std::size_t kMultiMailsMost = 1024;
constexpr std::size_t kMultiBytesMost = 32u << 20;
constexpr std::size_t kLiteralMinusMax = 4096;
constexpr int kStillLooks = 30;          // looks at a folder that a stopped run may still fill
constexpr int kStillPauseMs = 1000;      // between two of them  // the largest non-synchronizing literal of LITERAL-

// One mail as it goes to the server.
struct UploadMail {
  int number = 0;            // in its destination file, from 1
  std::int64_t start = 0;       // where it begins in its destination file
  std::size_t size = 0;         // of its standard form, CR LF line ends
  std::string internal_date{};  // "01-Jun-1999 10:00:00 +0900"
  std::string identity{};       // Message-ID, else date, sender and subject
  std::string shown{};          // its Subject: line for a message
};

// A destination file, and the folder its mails go to.
struct Destination {
  std::string path;                  // DOS form
  std::vector<std::string> levels;   // the folder's levels, UTF-8
  std::vector<UploadMail> mails{};
  bool readable = true;
};

// The connection to the account and what is known of the server.
struct Account {
  const UploadRun& run;
  std::string name;       // USER@HOST:PORT for messages and the journal
  std::string password{};  // or the OAuth 2 token of --oauth2-token-command
  ImapSession session{};
  char separator = '/';
  bool utf8 = false;      // UTF8=ACCEPT enabled: folder names in UTF-8
  bool failed = false;    // something failed: the run ends with 2
};

// The text of a header field's value, unfolded and trimmed, for an identity.
std::string field_text(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string text;
  for (const char c : *value) {
    if (c == '\r' || c == '\n') continue;
    text.push_back(c == '\t' ? ' ' : c);
  }
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// What a mail is known by on the server beside its size, from the values of its fields.
template <typename ValueOf>
std::string identity_from(const ValueOf& value_of) {
  const std::string id = field_text(value_of("Message-ID"));
  if (!id.empty()) return "id " + id;
  return "date " + field_text(value_of("Date")) + "\nfrom " + field_text(value_of("From")) +
         "\nsubject " + field_text(value_of("Subject"));
}

// The identity of header lines a server gave back.
std::string identity_of(const std::vector<std::string>& lines) {
  return identity_from([&](std::string_view name) { return header_value(lines, name); });
}

// The identity of a mail as its standard form holds it.
std::string identity_of(const ExportPlan& plan) {
  return identity_from([&](std::string_view name) -> std::optional<std::string> {
    const NamedField named = name == "Message-ID" ? NamedField::message_id
                             : name == "Date"     ? NamedField::date
                             : name == "From"     ? NamedField::from
                                                  : NamedField::subject;
    const FieldValue& value = plan.field(named);
    if (!value.found) return std::nullopt;
    return value.standard;
  });
}

std::string internal_date(const std::optional<MailTime>& date, std::int64_t file_seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const MailTime t = date ? *date : utc_time(file_seconds);
  const int zone = t.zone_minutes < 0 ? -t.zone_minutes : t.zone_minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d %c%02d%02d", t.day,
                kMonths[(t.month - 1) % 12], t.year % 10000, t.hour, t.minute, t.second,
                t.zone_minutes < 0 ? '-' : '+', zone / 60 % 100, zone % 60);
  return text;
}

// A mail's standard form with CR LF line ends, or only its size (no `bytes`).
struct CrLfBytes {
  std::string* bytes = nullptr;
  std::size_t size = 0;
};

StandardLines crlf_lines(CrLfBytes& out) {
  return {&out,
          [](void* context, std::string_view piece, bool, bool last) {
            auto& o = *static_cast<CrLfBytes*>(context);
            o.size += piece.size() + (last ? 2 : 0);
            if (o.bytes != nullptr) {
              o.bytes->append(piece);
              if (last) o.bytes->append("\r\n");
            }
            return true;
          },
          [](void* context, std::string_view stored) {
            auto& o = *static_cast<CrLfBytes*>(context);
            o.size += stored.size();
            if (o.bytes != nullptr) o.bytes->append(stored);
            return true;
          }};
}

// Reads the destination file's mails, each made standard to know its size, which is all that is
// kept of its bytes; false after the message.
bool read_mails(const UploadRun& run, Destination& d) {
  DosReader in;
  if (!dos_open_read(in, d.path.c_str())) {
    print_error(Msg::mailbox_open_failed, d.path.c_str());
    return false;
  }
  // Its mails are read again when they are sent: a file that cannot be (a pipe) is not read.
  if (dos_lock_input(in) != InputLock::held || dos_file_size(in) < 0) {
    print_error(Msg::mailbox_read_failed, d.path.c_str());
    dos_close(in);
    return false;
  }
  std::int64_t file_seconds = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  if (dos_get_file_time(in, dos_date, dos_time)) file_seconds = unpack_dos_time(dos_date, dos_time);
  dos_pause_memo(in);
  MailboxMails mails{.in = &in, .delimiter = run.delimiter};
  const MailLineSource source = mail_lines_of(mails);
  ExportPlan plan;
  int number = 0;
  while (next_mailbox_mail(mails) && plan_mail(source, plan)) {
    UploadMail mail{.number = ++number};
    // Only its size is kept: the mail is read again when it is sent.
    CrLfBytes counted;
    if (!write_planned(source, plan, crlf_lines(counted))) break;
    // A mail of nothing at all (a delimiter line behind another) has nothing a server could
    // hold: it keeps its number and is not sent.
    if (counted.size == 0) continue;
    mail.size = counted.size;
    mail.start = plan.start;
    mail.internal_date = internal_date(plan_date(plan), file_seconds);
    const std::string& subject = plan.field(NamedField::subject).as_stored;
    mail.shown = "Subject:" + subject.substr(0, sjis_cut_length(subject, 60));
    (void)report_not_standard(d.path.c_str(), mail.number, plan);
    mail.identity = identity_of(plan);
    d.mails.push_back(std::move(mail));
  }
  std::int64_t ctrl_z = 0;
  const bool whole = !in.read_failed && !dos_text_cut_short(in, ctrl_z);
  if (in.read_failed) print_error(Msg::mailbox_read_failed, d.path.c_str());
  if (!in.read_failed && !whole) print_error(Msg::ctrl_z_inside, d.path.c_str(), static_cast<long long>(ctrl_z));
  dos_close(in);
  return whole;
}

// The destination files of the inputs, in order, each with its folder's levels.
std::vector<Destination> destinations_of(const UploadRun& run, std::span<const std::string> inputs,
                                         bool& all_found) {
  std::vector<Destination> found;
  const auto add = [&](const std::string& path, const std::vector<std::string>& directories) {
    const std::ptrdiff_t separator = sjis_last_separator(path.c_str());
    const std::string file = path.substr(separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1);
    std::optional<std::vector<std::string>> levels = folder_levels(run.url.folder, directories, file, '\0');
    if (!levels) {
      print_error(Msg::upload_folder_name_bad, path.c_str());
      return false;
    }
    found.push_back(Destination{.path = path, .levels = std::move(*levels)});
    return true;
  };
  for (const std::string& input : inputs) {
    std::uint16_t attributes = 0;
    const bool directory = dos_get_attributes(input.c_str(), attributes) && (attributes & kAttrDirectory) != 0;
    if (!directory) {
      all_found = add(input, {}) && all_found;
      continue;
    }
    std::string dir = input;
    if (!sjis_ends_in_separator(dir.c_str())) dir.push_back(sjis_strchr(dir.c_str(), '/') != kNoPosition ? '/' : '\\');
    all_found = each_mailbox_below(dir, run.delimiter, add) && all_found;
  }
  return found;
}

// The name of a folder of these levels as the server takes it.
std::string server_name_of(const Account& a, std::vector<std::string> levels) {
  for (std::string& level : levels) {
    for (char& c : level) {
      if (c == a.separator) c = '_';
    }
  }
  return server_folder_name(levels, a.separator, a.utf8);
}

// The folder's name as the server takes it, and as a message shows it.
std::string server_name(const Account& a, const Destination& d) {
  return server_name_of(a, d.levels);
}

std::string shown_folder(const Destination& d) {
  std::string name;
  for (const std::string& level : d.levels) name += (name.empty() ? "" : "/") + level;
  return utf8_to_cp932(name).value_or(name);
}

// --- the connection -----------------------------------------------------------------------

// tls_missing: TLS cannot run in this process (its library is missing).
enum class Connected { yes, refused, lost, tls_missing };

// Whether TLS can run; the message that says what to install when it cannot.
bool tls_loaded() {
  std::string failure;
  std::string package;
  if (net_tls_loaded(failure, package)) return true;
  print_error(Msg::upload_tls_library_missing, failure.c_str());
  print_error(Msg::upload_tls_library_hint, package.c_str());
  return false;
}

// Whether an ENABLED response gathered names the capability (upper case).
bool enabled_now(const ImapSession& s, std::string_view capability) {
  for (const ImapResponse& r : s.untagged) {
    std::string line = r.line;
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!line.starts_with("* ENABLED")) continue;
    for (std::size_t at = 9; at < line.size();) {
      const std::size_t end = std::min(line.find(' ', at + 1), line.size());
      const std::size_t from = line[at] == ' ' ? at + 1 : at;
      if (std::string_view(line).substr(from, end - from) == capability) return true;
      at = end;
    }
  }
  return false;
}

// Connects, starts TLS, signs in and learns the hierarchy separator.
Connected connect_account(Account& a) {
  ImapSession& s = a.session;
  net_close(s.link);
  s = ImapSession{};
  const ImapUrl& url = a.run.url;
  const char* name = a.name.c_str();
  if (!net_connect(s.link, url.host, url.port, kTimeoutSeconds)) {
    print_error(Msg::upload_connect_failed, name, s.link.failure.c_str());
    return Connected::lost;
  }
  if (url.tls_at_once && !net_start_tls(s.link, url.host, a.run.ca_file)) {
    print_error(Msg::upload_tls_failed, name, s.link.failure.c_str());
    print_error(Msg::upload_tls_hint);
    return Connected::refused;
  }
  ImapResponse greeting;
  if (!read_response(s, greeting)) {
    print_error(Msg::upload_connect_failed, name, s.link.failure.c_str());
    return Connected::lost;
  }
  if (!greeting.line.starts_with("* OK")) {
    print_error(Msg::upload_not_a_server, name, greeting.line.c_str());
    return Connected::refused;
  }
  if (const std::size_t open = greeting.line.find("[CAPABILITY "); open != std::string::npos) {
    take_capabilities(s, greeting.line.substr(open + 1, greeting.line.find(']', open) - open - 1));
  } else if (run_command(s, "CAPABILITY").status.empty()) {
    return Connected::lost;
  }
  if (!url.tls_at_once) {
    if (has_capability(s, "STARTTLS")) {
      if (!tls_loaded()) return Connected::tls_missing;
      const ImapCompletion started = run_command(s, "STARTTLS");
      if (started.status.empty()) return Connected::lost;
      if (started.status != "OK" || !s.received.empty() ||
          !net_start_tls(s.link, url.host, a.run.ca_file)) {
        print_error(Msg::upload_tls_failed, name,
                    started.status != "OK" ? started.text.c_str() : s.link.failure.c_str());
        print_error(Msg::upload_tls_hint);
        return Connected::refused;
      }
      s.capabilities.clear();
      if (run_command(s, "CAPABILITY").status.empty()) return Connected::lost;
    } else if (!net_peer_is_loopback(s.link)) {
      print_error(Msg::upload_no_starttls, name);
      return Connected::refused;
    }
  }
  std::string reason;
  const bool token = !a.run.token_command.empty();
  switch (token ? sign_in_oauth2(s, url.user, a.password, reason) : sign_in(s, url.user, a.password, reason)) {
    case SignInResult::signed_in:
      break;
    case SignInResult::refused:
      print_error(Msg::upload_sign_in_refused, name, reason.c_str());
      print_error(token ? Msg::upload_token_refused_hint : Msg::upload_sign_in_hint);
      return Connected::refused;
    case SignInResult::lost:
      return Connected::lost;
  }
  if (has_capability(s, "UTF8=ACCEPT")) {
    s.untagged.clear();
    const ImapCompletion enabled = run_command(s, "ENABLE UTF8=ACCEPT");
    if (enabled.status.empty()) return Connected::lost;
    // On only where the server's ENABLED response names it (RFC 5161): an OK alone enables nothing.
    a.utf8 = enabled.status == "OK" && enabled_now(s, "UTF8=ACCEPT");
    s.utf8 = a.utf8;
  }
  s.untagged.clear();
  if (run_command(s, "LIST \"\" \"\"").status.empty()) return Connected::lost;
  for (const ImapResponse& r : s.untagged) {
    // * LIST (\Noselect) "/" ""
    if (!r.line.starts_with("* LIST ")) continue;
    const std::size_t close = r.line.find(')');
    if (close == std::string::npos) continue;
    std::size_t at = close + 1;
    std::size_t literal = 0;
    const std::string delimiter = read_string(r, at, literal);
    if (delimiter.size() == 1) a.separator = delimiter[0];
  }
  s.untagged.clear();
  return Connected::yes;
}

// Connects again after a loss, with growing pauses; false after the message when no try
// succeeded, or the server now refuses.
bool reconnect(Account& a) {
  int pause = 1;
  for (int attempt = 0; attempt < kReconnects; ++attempt) {
    if (stop_signal() != 0) return false;
    print_error(Msg::upload_connection_lost, a.name.c_str(), a.session.link.failure.c_str(), pause);
    std::this_thread::sleep_for(std::chrono::seconds(pause));
    pause *= 2;
    switch (connect_account(a)) {
      case Connected::yes:
        return true;
      case Connected::refused:
      case Connected::tls_missing:
        return false;
      case Connected::lost:
        break;
    }
  }
  print_error(Msg::upload_gave_up, a.name.c_str());
  return false;
}

// --- what the server holds --------------------------------------------------------------

// The size and identity of every mail in the folder, counted: read from the server without the
// mails themselves. Nothing when the connection was lost; empty when the folder is missing.
std::optional<std::map<std::string, int>> server_mails(Account& a, const std::string& folder,
                                                       bool& exists) {
  ImapSession& s = a.session;
  s.untagged.clear();
  const ImapCompletion examined = run_command(s, "EXAMINE " + imap_string(s, folder));
  if (examined.status.empty()) return std::nullopt;
  std::map<std::string, int> found;
  exists = examined.status == "OK";
  if (!exists) return found;
  long long count = 0;
  for (const ImapResponse& r : s.untagged) {
    if (r.line.ends_with(" EXISTS")) count = std::atoll(r.line.c_str() + 2);
  }
  s.untagged.clear();
  if (count > 0) {
    const ImapCompletion fetched = run_command(
        s, "FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE FROM SUBJECT)])");
    if (fetched.status.empty()) return std::nullopt;
    for (const ImapResponse& r : s.untagged) {
      const std::size_t size_at = r.line.find("RFC822.SIZE ");
      if (!r.line.starts_with("* ") || size_at == std::string::npos) continue;
      const long long size = std::atoll(r.line.c_str() + size_at + 12);
      const std::size_t body_at = r.line.find("BODY[HEADER.FIELDS");
      std::string header;
      if (body_at != std::string::npos) {
        std::size_t at = r.line.find(']', body_at);
        std::size_t literal = 0;
        if (at != std::string::npos) header = read_string(r, ++at, literal);
      }
      std::vector<std::string> lines;
      for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find("\r\n", at), header.size());
        lines.push_back(header.substr(at, end - at));
        at = end + 2;
      }
      ++found[std::to_string(size) + " " + identity_of(lines)];
    }
  }
  s.untagged.clear();
  (void)run_command(s, "CLOSE");
  return found;
}

std::string key_of(const UploadMail& mail) {
  return std::to_string(mail.size) + " " + mail.identity;
}

// --- the folders, made at the start ---------------------------------------------------------

// What the start of the run learned of a destination's folder, asked about for all folders at
// once: one LIST, then the missing folders' CREATEs in flight together, then their SUBSCRIBEs
// and the STATUS of the others, instead of a wait for each command of each folder in turn.
struct FolderState {
  bool created = false;                        // made just now: it holds none of the mails
  std::optional<std::uint32_t> uidvalidity{};  // 0 when the server gave none
};

constexpr std::size_t kCommandsInFlight = 64;

// The LIST pattern that takes in every destination's folder: the levels they all begin with,
// then "*".
std::string listing_pattern(const Account& a, const std::vector<Destination>& destinations) {
  std::vector<std::string> common;
  bool first = true;
  for (const Destination& d : destinations) {
    const std::size_t parents = d.levels.empty() ? 0 : d.levels.size() - 1;
    if (first) {
      common.assign(d.levels.begin(), d.levels.begin() + static_cast<std::ptrdiff_t>(parents));
      first = false;
      continue;
    }
    std::size_t same = 0;
    while (same < common.size() && same < parents && common[same] == d.levels[same]) ++same;
    common.resize(same);
  }
  // A wildcard of the name itself only lists more: the names are matched exactly.
  return common.empty() ? "*" : server_name_of(a, common) + a.separator + "*";
}

// The names of the folders that the LIST responses gathered name, selectable ones alone.
std::set<std::string> listed_folders(const ImapSession& s) {
  std::set<std::string> names;
  for (const ImapResponse& r : s.untagged) {
    // * LIST (\HasNoChildren) "/" Archive/LISTS
    if (!r.line.starts_with("* LIST (")) continue;
    const std::size_t close = r.line.find(')');
    if (close == std::string::npos) continue;
    std::string flags = r.line.substr(8, close - 8);
    for (char& c : flags) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (flags.find("\\noselect") != std::string::npos || flags.find("\\nonexistent") != std::string::npos) {
      continue;
    }
    std::size_t at = close + 1;
    std::size_t literal = 0;
    (void)read_string(r, at, literal);  // the separator
    names.insert(read_string(r, at, literal));
  }
  return names;
}

// The UIDVALIDITY of each folder that the STATUS responses gathered name.
std::map<std::string, std::uint32_t> status_uidvalidities(const ImapSession& s) {
  std::map<std::string, std::uint32_t> found;
  for (const ImapResponse& r : s.untagged) {
    // * STATUS Archive/BIG (UIDVALIDITY 1700000000)
    if (!r.line.starts_with("* STATUS ")) continue;
    std::size_t at = 9;
    std::size_t literal = 0;
    const std::string name = read_string(r, at, literal);
    const std::size_t value_at = r.line.find("UIDVALIDITY ", at);
    found[name] = value_at == std::string::npos
                      ? 0
                      : static_cast<std::uint32_t>(std::strtoul(r.line.c_str() + value_at + 12, nullptr, 10));
  }
  return found;
}

// Makes every missing folder of the destinations (subscribed) and learns every folder's
// UIDVALIDITY, by folder name. Nothing when the connection was lost: each folder is then made
// when its upload begins.
std::optional<std::map<std::string, FolderState>> prepare_folders(Account& a,
                                                                  const std::vector<Destination>& destinations) {
  ImapSession& s = a.session;
  std::vector<std::string> folders;
  for (const Destination& d : destinations) {
    if (d.readable) folders.push_back(server_name(a, d));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  if (folders.empty()) return std::map<std::string, FolderState>{};
  s.untagged.clear();
  const ImapCompletion listed = run_command(s, "LIST \"\" " + imap_string(s, listing_pattern(a, destinations)));
  if (listed.status.empty()) return std::nullopt;
  const std::set<std::string> existing = listed.status == "OK" ? listed_folders(s) : std::set<std::string>{};
  s.untagged.clear();
  std::vector<std::string> missing;
  std::vector<std::string> commands;
  for (const std::string& folder : folders) {
    if (existing.contains(folder)) continue;
    missing.push_back(folder);
    commands.push_back("CREATE " + imap_string(s, folder));
  }
  std::map<std::string, FolderState> states;
  std::set<std::string> refused;
  const std::vector<ImapCompletion> made = run_commands(s, commands, kCommandsInFlight);
  s.untagged.clear();
  for (std::size_t k = 0; k < missing.size(); ++k) {
    const ImapCompletion& created = made[k];
    if (created.status.empty()) return std::nullopt;
    // Refused: asked about on its own when its upload begins, where a folder that the LIST did
    // not show (a server without the ALREADYEXISTS code) is found, and a refusal said.
    if (created.status == "OK") {
      states[missing[k]] = FolderState{.created = true};
    } else if (!created.code.starts_with("ALREADYEXISTS")) {
      refused.insert(missing[k]);
    }
  }
  // The folders made are subscribed; those there already, and those made where the server has
  // no UIDPLUS, asked for their UIDVALIDITY (a folder made just now has it in the APPENDUID of
  // its first mails).
  const bool learned_later = has_capability(s, "UIDPLUS");
  commands.clear();
  std::vector<std::string> asked_about;
  for (const std::string& folder : folders) {
    if (refused.contains(folder)) continue;
    const auto known = states.find(folder);
    const bool created = known != states.end() && known->second.created;
    if (created) commands.push_back("SUBSCRIBE " + imap_string(s, folder));
    if (created && learned_later) continue;
    asked_about.push_back(folder);
    commands.push_back("STATUS " + imap_string(s, folder) + " (UIDVALIDITY)");
  }
  const std::vector<ImapCompletion> asked = run_commands(s, commands, kCommandsInFlight);
  const std::map<std::string, std::uint32_t> values = status_uidvalidities(s);
  s.untagged.clear();
  for (const ImapCompletion& c : asked) {
    if (c.status.empty()) return std::nullopt;
  }
  for (const std::string& folder : asked_about) {
    const auto value = values.find(folder);
    if (value != values.end()) {
      states[folder].uidvalidity = value->second;
    } else {
      states.erase(folder);  // named otherwise in the answer: asked about again on its own
    }
  }
  return states;
}

// --- the upload of one destination ---------------------------------------------------------

enum class Sent { done, failed, lost, stopped, over_quota };

struct FolderUpload {
  Account& a;
  Destination& d;
  std::string folder;   // as the server names it
  PrivateFile journal{};
  std::string journal_path{};
  const FolderState* prepared = nullptr;  // what the run's start learned of the folder
  std::string pending{};  // journal lines that go with the next ones written
  bool uidvalidity_unknown = false;  // learned from the first APPENDUID, and written then
  int sent = 0;
  int already = 0;
  std::int64_t bytes_sent = 0;  // of this pass, for the progress line
  DosReader in{};               // the destination file, read again mail by mail
  std::string bytes{};          // the mail being sent, in its standard form
};

// The first APPENDUID of a folder whose UIDVALIDITY was not asked: the journal's lines of the
// mails taken are under it.
void learn_uidvalidity(FolderUpload& f, const ImapCompletion& c, std::string& done_lines) {
  if (!f.uidvalidity_unknown) return;
  const std::uint32_t uidvalidity = appended_uidvalidity(c);
  if (uidvalidity == 0) return;
  done_lines.insert(0, journal_uidvalidity_line(uidvalidity));
  f.uidvalidity_unknown = false;
}

// The mail's bytes in their standard form into f.bytes, read again from its destination file;
// false after the message when they are not what the first reading found.
bool read_mail_again(FolderUpload& f, const UploadMail& mail) {
  f.bytes.clear();
  MailboxMails mails{.in = &f.in, .delimiter = f.a.run.delimiter};
  const MailLineSource source = mail_lines_of(mails);
  ExportPlan plan;
  CrLfBytes out{.bytes = &f.bytes};
  if (f.in.fd == kNoFile || !dos_seek(f.in, mail.start) || !next_mailbox_mail(mails) ||
      !plan_mail(source, plan) || !write_planned(source, plan, crlf_lines(out)) ||
      f.bytes.size() != mail.size) {
    print_error(Msg::mailbox_read_failed, f.d.path.c_str());
    return false;
  }
  return true;
}

// The server took the mail: the progress line goes on.
void taken(FolderUpload& f, const UploadMail& mail) {
  ++f.sent;
  f.bytes_sent += static_cast<std::int64_t>(mail.size);
  progress_mail(f.bytes_sent);
}

// Appends the lines, behind those pending, to the journal: handed to the disk at once when they
// tell of mails about to be sent.
bool note(FolderUpload& f, const std::string& lines) {
  if (lines.empty() && f.pending.empty()) return true;
  const std::string bytes = f.pending + lines;
  if (private_append(f.journal, bytes, journal_lines_must_precede(bytes))) {
    f.pending.clear();
    return true;
  }
  print_error(Msg::upload_journal_failed, f.journal_path.c_str(), "the write failed");
  return false;
}

// Makes the folder (and subscribes to it) when the server has none of that name.
Sent make_folder(FolderUpload& f) {
  ImapSession& s = f.a.session;
  s.untagged.clear();
  const ImapCompletion listed = run_command(s, "LIST \"\" " + imap_string(s, f.folder));
  if (listed.status.empty()) return Sent::lost;
  bool exists = false;
  for (const ImapResponse& r : s.untagged) exists = exists || r.line.starts_with("* LIST ");
  s.untagged.clear();
  if (exists) return Sent::done;
  const ImapCompletion created = run_command(s, "CREATE " + imap_string(s, f.folder));
  if (created.status.empty()) return Sent::lost;
  if (created.status != "OK" && !created.code.starts_with("ALREADYEXISTS")) {
    print_error(Msg::upload_create_failed, shown_folder(f.d).c_str(), created.text.c_str());
    print_error(Msg::upload_create_hint);
    return Sent::failed;
  }
  if (run_command(s, "SUBSCRIBE " + imap_string(s, f.folder)).status.empty()) return Sent::lost;
  return Sent::done;
}

// What a refused APPEND means for the run.
Sent refused_append(FolderUpload& f, const UploadMail& mail, const ImapCompletion& c) {
  const char* path = f.d.path.c_str();
  if (c.code.starts_with("OVERQUOTA") || c.code.starts_with("LIMIT")) {
    print_error(Msg::upload_over_quota, path, mail.number, shown_folder(f.d).c_str(), c.code.c_str(),
                c.text.c_str());
    print_error(Msg::upload_over_quota_hint);
    return Sent::over_quota;
  }
  if (c.code.starts_with("TOOBIG")) {
    print_error(Msg::upload_too_big, path, mail.number, static_cast<long long>(mail.size),
                c.text.c_str());
    return Sent::failed;
  }
  const std::string text = (c.code.empty() ? "" : "[" + c.code + "] ") + c.text;
  print_error(Msg::upload_mail_refused, path, mail.number, shown_folder(f.d).c_str(), text.c_str());
  return Sent::failed;
}

// The APPEND command of a mail up to its literal's bytes.
std::string append_command(const FolderUpload& f, const UploadMail& mail, bool non_synchronizing) {
  return "APPEND " + imap_string(f.a.session, f.folder) + " (\\Seen) \"" + mail.internal_date +
         "\" {" + std::to_string(mail.size) + (non_synchronizing ? "+" : "") + "}";
}

// Whether a mail's literal may go without waiting for the server's "+".
bool goes_at_once(const ImapSession& s, const UploadMail& mail) {
  return has_capability(s, "LITERAL+") ||
         (has_capability(s, "LITERAL-") && mail.size <= kLiteralMinusMax);
}

// Sends the mails one APPEND each, a batch in flight at once where the server takes literals
// without waiting.
Sent send_one_by_one(FolderUpload& f, const std::vector<const UploadMail*>& to_send) {
  ImapSession& s = f.a.session;
  Sent outcome = Sent::done;
  for (std::size_t next = 0; next < to_send.size();) {
    if (stop_signal() != 0) return Sent::stopped;
    // The batch: mails that may go without waiting for the server, or one that must wait.
    std::vector<const UploadMail*> batch;
    std::size_t bytes = 0;
    while (next < to_send.size() && batch.size() < kBatchMails && bytes < kBatchBytes) {
      const UploadMail* mail = to_send[next];
      const bool free = goes_at_once(s, *mail);
      if (!free && !batch.empty()) break;
      batch.push_back(mail);
      bytes += mail->size;
      ++next;
      if (!free) break;
    }
    std::string sent_lines;
    for (const UploadMail* mail : batch) sent_lines += journal_sent_line(mail->number, mail->size);
    if (!note(f, sent_lines)) return Sent::failed;
    std::vector<std::string> tags;
    const bool waits = batch.size() == 1 && !goes_at_once(s, *batch[0]);
    if (waits) {
      const UploadMail& mail = *batch[0];
      const std::string tag = send_command(s, append_command(f, mail, false));
      const ImapCompletion go_on = wait_for(s, tag);
      if (go_on.status.empty()) return Sent::lost;
      if (go_on.status != "+") {
        const Sent refused = refused_append(f, mail, go_on);
        if (refused == Sent::over_quota) return refused;
        outcome = Sent::failed;
        continue;
      }
      if (!read_mail_again(f, mail)) return Sent::failed;
      if (!send_bytes(s, f.bytes) || !send_bytes(s, "\r\n")) return Sent::lost;
      tags.push_back(tag);
    } else {
      // One mail's bytes at a time, each read again from its destination file.
      std::string commands;
      for (const UploadMail* mail : batch) {
        const std::string tag = "A" + std::to_string(s.next_tag++);
        commands += tag + " " + append_command(f, *mail, true) + "\r\n";
        tags.push_back(tag);
        if (!read_mail_again(f, *mail)) return Sent::failed;
        if (!send_bytes(s, commands) || !send_bytes(s, f.bytes)) return Sent::lost;
        commands = "\r\n";
      }
      if (!send_bytes(s, commands)) return Sent::lost;
    }
    std::string done_lines;
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const ImapCompletion c = wait_for(s, tags[k]);
      if (c.status.empty()) {
        (void)note(f, done_lines);
        return Sent::lost;
      }
      if (c.status == "OK") {
        const std::vector<std::uint32_t> uid = appended_uids(c, 1);
        learn_uidvalidity(f, c, done_lines);
        done_lines += journal_done_line(batch[k]->number, batch[k]->size, uid.empty() ? 0 : uid[0]);
        taken(f, *batch[k]);
        continue;
      }
      if (outcome == Sent::over_quota) continue;  // said once: the mails behind it are refused too
      const Sent refused = refused_append(f, *batch[k], c);
      if (refused == Sent::over_quota) outcome = refused;
      if (outcome == Sent::done) outcome = Sent::failed;
    }
    s.untagged.clear();
    if (!note(f, done_lines)) return Sent::failed;
    if (outcome == Sent::over_quota) return outcome;
  }
  return outcome;
}

// Sends a batch as one MULTIAPPEND (RFC 3502): the server takes all of its mails or none, in one
// transaction of its own. Done: every mail taken; failed: the server refused the batch (the
// mails then go one by one, so that a refusal names its mail).
Sent send_batch(FolderUpload& f, std::span<const UploadMail* const> batch) {
  ImapSession& s = f.a.session;
  const std::string tag = "A" + std::to_string(s.next_tag++);
  std::string out = tag + " APPEND " + imap_string(s, f.folder);
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const UploadMail& mail = *batch[k];
    const bool at_once = goes_at_once(s, mail);
    out += " (\\Seen) \"" + mail.internal_date + "\" {" + std::to_string(mail.size) +
           (at_once ? "+" : "") + "}\r\n";
    if (!at_once) {
      if (!send_bytes(s, out)) return Sent::lost;
      out.clear();
      const ImapCompletion go_on = wait_for(s, tag);
      if (go_on.status.empty()) return Sent::lost;
      if (go_on.status != "+") return Sent::failed;  // refused before its mails
    }
    // One mail's bytes at a time, read again from its destination file.
    if (!read_mail_again(f, mail)) return Sent::failed;
    if (!send_bytes(s, out) || !send_bytes(s, f.bytes)) return Sent::lost;
    out.clear();
  }
  out += "\r\n";
  if (!send_bytes(s, out)) return Sent::lost;
  const ImapCompletion c = wait_for(s, tag);
  s.untagged.clear();
  if (c.status.empty()) return Sent::lost;
  if (c.status != "OK") return Sent::failed;
  const std::vector<std::uint32_t> uids = appended_uids(c, batch.size());
  std::string done_lines;
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const std::uint32_t uid = uids.size() == batch.size() ? uids[k] : 0;
    done_lines += journal_done_line(batch[k]->number, batch[k]->size, uid);
  }
  learn_uidvalidity(f, c, done_lines);
  if (!note(f, done_lines)) return Sent::failed;
  for (const UploadMail* mail : batch) taken(f, *mail);
  return Sent::done;
}

// Sends the mails, in batches of one MULTIAPPEND each where the server has it. The journal
// tells of a whole batch as in flight before it goes, and as taken once the server said so.
Sent send_mails(FolderUpload& f, const std::vector<const UploadMail*>& to_send) {
  ImapSession& s = f.a.session;
  if (!has_capability(s, "MULTIAPPEND")) return send_one_by_one(f, to_send);
  Sent outcome = Sent::done;
  std::size_t most_mails = kBatchMails;
  std::size_t most_bytes = kBatchBytes;
  for (std::size_t next = 0; next < to_send.size();) {
    if (stop_signal() != 0) return Sent::stopped;
    const std::size_t first = next;
    std::size_t bytes = 0;
    while (next < to_send.size() && next - first < most_mails &&
           (next == first || bytes + to_send[next]->size <= most_bytes)) {
      bytes += to_send[next++]->size;
    }
    most_mails = std::min(most_mails * 2, kMultiMailsMost);
    most_bytes = std::min(most_bytes * 2, kMultiBytesMost);
    const std::span<const UploadMail* const> batch(to_send.data() + first, next - first);
    std::string sent_lines;
    for (const UploadMail* mail : batch) sent_lines += journal_sent_line(mail->number, mail->size);
    if (!note(f, sent_lines)) return Sent::failed;
    const Sent sent = send_batch(f, batch);
    if (sent == Sent::done) continue;
    if (sent != Sent::failed) return sent;
    // Refused as a whole: one by one, the refusal then names its mail and what fits goes.
    const Sent alone = send_one_by_one(f, std::vector<const UploadMail*>(batch.begin(), batch.end()));
    if (alone == Sent::done) continue;
    if (alone != Sent::failed) return alone;
    outcome = Sent::failed;
  }
  return outcome;
}

// The folder's UIDVALIDITY, 0 when the server gave none.
std::optional<std::uint32_t> uidvalidity_of(Account& a, const std::string& folder) {
  ImapSession& s = a.session;
  s.untagged.clear();
  const ImapCompletion c = run_command(s, "STATUS " + imap_string(s, folder) + " (UIDVALIDITY)");
  if (c.status.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const ImapResponse& r : s.untagged) {
    const std::size_t at = r.line.find("UIDVALIDITY ");
    if (r.line.starts_with("* STATUS ") && at != std::string::npos) {
      value = static_cast<std::uint32_t>(std::strtoul(r.line.c_str() + at + 12, nullptr, 10));
    }
  }
  s.untagged.clear();
  return value;
}

// The folder's next UID and count, as one text; nothing when the connection was lost.
std::optional<std::string> growth_of(Account& a, const std::string& folder) {
  ImapSession& s = a.session;
  s.untagged.clear();
  const ImapCompletion c = run_command(s, "STATUS " + imap_string(s, folder) + " (MESSAGES UIDNEXT)");
  if (c.status.empty()) return std::nullopt;
  std::string growth;
  for (const ImapResponse& r : s.untagged) {
    if (r.line.starts_with("* STATUS ")) growth = r.line.substr(r.line.rfind('('));
  }
  s.untagged.clear();
  return growth;
}

// Waits (a bounded time) until the folder stops growing; false when the connection was lost.
bool wait_until_still(Account& a, const std::string& folder) {
  std::optional<std::string> before = growth_of(a, folder);
  for (int look = 0; before && look < kStillLooks; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStillPauseMs));
    const std::optional<std::string> after = growth_of(a, folder);
    if (!after) return false;
    if (*after == *before) return true;
    before = after;
  }
  return before.has_value();
}

// One pass over the destination: the folder made, the journal read, the mails in doubt asked
// about, the missing ones sent.
Sent upload_pass(FolderUpload& f) {
  f.already = 0;
  f.pending.clear();
  std::optional<std::uint32_t> uidvalidity;
  bool fresh = false;  // made just now: none of the mails is there
  if (const FolderState* prepared = std::exchange(f.prepared, nullptr)) {
    // Made and asked about at the start of the run; after a lost connection, asked again.
    uidvalidity = prepared->uidvalidity;
    fresh = prepared->created;
  } else {
    const Sent made = make_folder(f);
    if (made != Sent::done) return made;
    uidvalidity = uidvalidity_of(f.a, f.folder);
    if (!uidvalidity) return Sent::lost;
  }
  std::string before;
  std::string reason;
  private_close(f.journal);
  if (!private_open(f.journal, f.journal_path, before, reason)) {
    print_error(Msg::upload_journal_failed, f.journal_path.c_str(), reason.c_str());
    return Sent::failed;
  }
  JournalState journal = read_journal(before);
  // What the journal says of a folder of that name before this one was made is of no use.
  if (fresh) journal.mails.clear();
  f.uidvalidity_unknown = !uidvalidity;
  const bool same_folder = uidvalidity && journal.uidvalidity == *uidvalidity;
  if (!same_folder) {
    for (auto& [number, mail] : journal.mails) mail.done = false;
  }
  std::vector<const UploadMail*> doubtful;
  std::vector<const UploadMail*> to_send;
  for (const UploadMail& mail : f.d.mails) {
    const auto known = journal.mails.find(mail.number);
    if (known == journal.mails.end()) {
      to_send.push_back(&mail);
    } else if (known->second.done && known->second.size == mail.size) {
      ++f.already;
    } else {
      doubtful.push_back(&mail);
    }
  }
  std::string lines = same_folder || !uidvalidity ? std::string{} : journal_uidvalidity_line(*uidvalidity);
  if (!doubtful.empty()) {
    // In flight at a stop, or known under another UIDVALIDITY: there once already, or not yet.
    // The server may still be taking what a stopped run sent before it stopped: the folder is
    // asked about once it has stopped growing.
    if (!wait_until_still(f.a, f.folder)) return Sent::lost;
    bool exists = false;
    std::optional<std::map<std::string, int>> there = server_mails(f.a, f.folder, exists);
    if (!there) return Sent::lost;
    // The mails the journal knows as done are in the folder too, and take their place first.
    for (const UploadMail& mail : f.d.mails) {
      const auto known = journal.mails.find(mail.number);
      if (known != journal.mails.end() && known->second.done && known->second.size == mail.size) {
        const auto seen = there->find(key_of(mail));
        if (seen != there->end() && seen->second > 0) --seen->second;
      }
    }
    for (const UploadMail* mail : doubtful) {
      const auto seen = there->find(key_of(*mail));
      if (seen != there->end() && seen->second > 0) {
        --seen->second;
        lines += journal_done_line(mail->number, mail->size, 0);
        ++f.already;
      } else {
        to_send.push_back(mail);
      }
    }
    std::sort(to_send.begin(), to_send.end(),
              [](const UploadMail* x, const UploadMail* y) { return x->number < y->number; });
  }
  // Written with the first lines of the mails sent (one write handed to the disk, not two).
  f.pending = std::move(lines);
  if (progress_shown()) {
    std::int64_t bytes = 0;
    for (const UploadMail* mail : to_send) bytes += static_cast<std::int64_t>(mail->size);
    progress_file(f.d.path.c_str(), bytes);
    f.bytes_sent = 0;
  }
  const Sent sent = send_mails(f, to_send);
  progress_file_done();
  if (sent != Sent::lost && !note(f, {})) return Sent::failed;
  return sent;
}

// Uploads one destination, connecting again after a loss; the outcome of the last pass.
Sent upload_destination(Account& a, Destination& d, const std::string& state_dir,
                        const FolderState* prepared) {
  FolderUpload f{.a = a, .d = d, .folder = server_name(a, d), .prepared = prepared};
  f.journal_path = state_dir + journal_file_name(a.name, f.folder);
  // Held while its mails are sent, as while they were read.
  if (!dos_open_read(f.in, d.path.c_str()) || dos_lock_input(f.in) != InputLock::held) dos_close(f.in);
  Sent outcome = Sent::lost;
  for (int pass = 0; pass <= kReconnects; ++pass) {
    outcome = upload_pass(f);
    if (outcome != Sent::lost) break;
    if (!reconnect(a)) break;
  }
  private_close(f.journal);
  dos_close(f.in);
  print_output(Msg::upload_tally, f.sent, f.already);
  return outcome;
}

// --- verify --------------------------------------------------------------------------------

// Whether the server holds every mail of the destination once; false when one is missing.
// Nothing when the connection was lost.
std::optional<bool> verify_destination(Account& a, const Destination& d, int& found_total,
                                       int& missing_total, int& doubled_total) {
  const std::string folder = server_name(a, d);
  bool exists = false;
  std::optional<std::map<std::string, int>> there = server_mails(a, folder, exists);
  if (!there) return std::nullopt;
  std::map<std::string, int> ours;
  for (const UploadMail& mail : d.mails) ++ours[key_of(mail)];
  int found = 0;
  int missing = 0;
  int doubled = 0;
  std::vector<std::string> lines;
  for (const UploadMail& mail : d.mails) {
    const std::string key = key_of(mail);
    auto seen = there->find(key);
    const int held = seen == there->end() ? 0 : seen->second;
    if (held > 0) {
      ++found;
      if (held > ours[key]) {
        ++doubled;
        print_error(Msg::upload_verify_doubled, d.path.c_str(), mail.number, mail.shown.c_str(), held);
      }
      --seen->second;
      --ours[key];
    } else {
      ++missing;
      print_error(Msg::upload_verify_missing, d.path.c_str(), mail.number, mail.shown.c_str());
    }
  }
  print_output(Msg::upload_verify_tally, d.path.c_str(), shown_folder(d).c_str(),
               static_cast<int>(d.mails.size()), found, missing, doubled);
  found_total += found;
  missing_total += missing;
  doubled_total += doubled;
  return missing == 0;
}

}  // namespace

UploadOutcome upload_inputs(const UploadRun& run, std::span<const std::string> inputs) {
  bool all_read = true;
  std::vector<Destination> destinations = destinations_of(run, inputs, all_read);
  if (stop_signal() != 0) return UploadOutcome::stopped;
  // A folder takes one destination file: its journal counts that file's mails by their number.
  std::map<std::vector<std::string>, const Destination*> folder_files;
  for (Destination& d : destinations) {
    const auto [first, fresh] = folder_files.emplace(d.levels, &d);
    if (fresh) continue;
    print_error(Msg::upload_folder_taken, d.path.c_str(), first->second->path.c_str(),
                shown_folder(d).c_str());
    d.readable = false;
    all_read = false;
  }
  for (Destination& d : destinations) {
    if (!d.readable) continue;
    d.readable = read_mails(run, d);
    all_read = d.readable && all_read;
    if (run.dry_run && d.readable) {
      print_output(Msg::upload_plan, d.path.c_str(), shown_folder(d).c_str(), static_cast<int>(d.mails.size()));
    }
  }
  if (run.dry_run) return all_read ? UploadOutcome::done : UploadOutcome::failed;
  // imaps:// needs TLS from the start: a missing library is said before the password is asked.
  if (run.url.tls_at_once && !tls_loaded()) return UploadOutcome::failed;
  Account a{.run = run, .name = account_name(run.url)};
  const std::optional<std::string> state_dir = private_state_directory();
  if (!run.verify && !state_dir) {
    print_error(Msg::upload_journal_failed, "~/.local/state/mailsift", "no home directory");
    return UploadOutcome::failed;
  }
  std::optional<std::string> password;
  if (run.token_command.empty()) {
    password = account_password(run.password_file, run.url.host, run.url.user);
  } else {
    std::string reason;
    password = read_secret_from_command(run.token_command, reason);
    if (!password) print_error(Msg::upload_token_failed, reason.c_str());
  }
  if (!password) return UploadOutcome::refused;
  a.password = std::move(*password);
  Connected connected = connect_account(a);
  if (connected == Connected::lost && !reconnect(a)) connected = Connected::refused;
  if (connected != Connected::yes) {
    net_close(a.session.link);
    return a.session.lost || connected == Connected::lost || connected == Connected::tls_missing
               ? UploadOutcome::failed
               : UploadOutcome::refused;
  }
  std::map<std::string, FolderState> folders;
  if (!run.verify) {
    std::optional<std::map<std::string, FolderState>> prepared = prepare_folders(a, destinations);
    if (prepared) {
      folders = std::move(*prepared);
    } else if (!reconnect(a)) {
      net_close(a.session.link);
      return UploadOutcome::failed;
    }
  }
  bool all_done = all_read;
  bool stopped = false;
  int found = 0;
  int missing = 0;
  int doubled = 0;
  for (Destination& d : destinations) {
    if (stop_signal() != 0) {
      stopped = true;
      break;
    }
    if (!d.readable) continue;
    if (run.verify) {
      std::optional<bool> whole = verify_destination(a, d, found, missing, doubled);
      for (int pass = 0; !whole && pass < kReconnects && reconnect(a); ++pass) {
        whole = verify_destination(a, d, found, missing, doubled);
      }
      if (!whole) {
        all_done = false;
        break;
      }
      continue;
    }
    print_output(Msg::upload_plan, d.path.c_str(), shown_folder(d).c_str(), static_cast<int>(d.mails.size()));
    const auto prepared = folders.find(server_name(a, d));
    const Sent sent = upload_destination(a, d, *state_dir + "/",
                                         prepared == folders.end() ? nullptr : &prepared->second);
    // Taken once: another file of the same folder finds it as it is then.
    if (prepared != folders.end()) folders.erase(prepared);
    if (sent == Sent::stopped) {
      stopped = true;
      break;
    }
    if (sent != Sent::done) all_done = false;
    if (sent == Sent::over_quota || sent == Sent::lost) break;
  }
  if (!a.session.lost) (void)run_command(a.session, "LOGOUT");
  net_close(a.session.link);
  if (stopped) return UploadOutcome::stopped;
  if (run.verify) {
    if (missing > 0) {
      print_output(Msg::upload_verify_some_missing, missing, doubled);
      return UploadOutcome::missing;
    }
    // A mail there twice is no mail moved once, as --verify of the destinations says too.
    if (doubled > 0 && all_done) {
      print_output(Msg::upload_verify_doubled_found, doubled);
      return UploadOutcome::missing;
    }
    if (all_done) print_output(Msg::upload_verify_all_found, found, doubled);
  }
  return all_done ? UploadOutcome::done : UploadOutcome::failed;
}
