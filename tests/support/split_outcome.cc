/*
 * Runs a mailbox through one of two scanners and gathers what the run leaves behind, so that two
 * runs can be compared. The scanners read process-wide settings and patterns, so
 * load_configuration has to succeed before split_mailbox is called. A split also replaces the
 * process's stdout and stderr for its duration, so two splits must not run at the same time.
 */
#include "support/split_outcome.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "output/mail_writer.h"
#include "platform/dos_reader.h"
#include "split/mailbox_scanner.h"
#include "split/run_summary.h"
#include "support/per_pattern_scanner.h"

namespace {

// The flush brings buffered output into the file before the rewind; reading then starts at the
// first byte. The caller still owns the file and closes it.
std::string contents(FILE* file) {
  std::fflush(file);
  std::string bytes;
  std::rewind(file);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  return bytes;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void empty_directory(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
}

}  // namespace

// kSplitConfigurationCount must grow with this list: an entry too many does not compile, and one
// too few leaves an element whose pointers are null.
const std::array<SplitConfiguration, kSplitConfigurationCount> kSplitConfigurations = {{
    {"DLMT=$0C\r\nTIMESTAMP_COPY=1\r\nCUTHEADER=From:\r\nCUTHEADER=!X-\r\n"
     "Subject:,[news],NEWS\\%yy\\%m.TXT\r\nFrom:,hanako@,HANAKO.TXT\r\nTo:,staff@,STAFF\\%yy%m.TXT\r\n"
     "X-ML:,*,ML\\%y\\%m\\LIST.TXT\r\nDate:,Sat,SAT.TXT\r\n*,*,OTHER.TXT\r\n",
     "a pattern on the Date: line itself, and a fallback"},
    {"DLMT=$0C\r\nFrom,hanako,PREFIX.TXT\r\nfrom:,taro,TARO.TXT\r\nTo:,b,B.TXT\r\n"
     "X-Date:,1999,XDATE\\%yy.TXT\r\n,zzz,NONAME.TXT\r\nSubject:,,ANY_SUBJECT.TXT\r\n",
     "names that are prefixes of others or differ in case, an empty name, no fallback"},
    {"DLMT=$0C\r\nX-Spam:,YES,SPAM.TXT\r\nList-Id:,x,LIST.TXT\r\nResent-From:,@,RESENT.TXT\r\n"
     "Subject:,[news],NEWS\\%yy%m.TXT\r\nSubject:,plain,PLAIN.TXT\r\nTo:,a,A.TXT\r\n"
     "*,*,OTHER\\%yy\\%m.TXT\r\n",
     "names that no mail has, and a fallback whose macros need the date"},
    {"DLMT=$0C\r\nFrom:,hanako@,HANAKO.TXT\r\n", "one pattern: other mails are skipped"},
    {"DLMT=$0C\r\nDate:,7 Jul,JULY.TXT\r\nReceived: ,[news],RECEIVED.TXT\r\n",
     "patterns only on the lines that long lines begin with"},
    {"DLMT=$0C\r\nDECODE_HEADERS=1\r\nSubject:,\x82\xa8\x92\x6d\x82\xe7\x82\xb9,NOTICE.TXT\r\n"
     "From:,hanako@,HANAKO.TXT\r\n*,*,OTHER.TXT\r\n",
     "the decoded view of a line is matched too"},
    {"DLMT=$0C\r\nSubject:,[a],A.TXT\r\nFrom:,x@,X.TXT\r\nSubject:,[b],B.TXT\r\n",
     "one header name before and behind another, no fallback: a skip leaves the input behind "
     "the last pattern's line"},
}};


bool load_configuration(const std::string& ini_text, const std::string& scratch) {
  // The old configuration goes first, so nothing of it mixes with the new one; after a false
  // return it is gone as well.
  free_cut_headers();
  pattern_table_destroy();
  reset_run_settings();
  if (pattern_table_create() != 0) return false;
  const std::string path = scratch + "/mailsift.INI";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading below.
  std::ofstream(path, std::ios::binary) << ini_text;
  DosReader file;
  if (!dos_open_read(file, path.c_str())) return false;
  const bool parsed = parse_ini(file) == 0;
  dos_close(file);
  return parsed;
}

SplitOutcome split_mailbox(HeaderWalk walk, const std::string& mailbox, const std::string& out_dir) {
  empty_directory(out_dir);
  if (!set_output_dir(out_dir.c_str())) std::abort();
  FILE* const saved_out = stdout;
  FILE* const saved_err = stderr;
  std::fflush(stdout);
  std::fflush(stderr);
  // Only output that goes through these two pointers is caught; bytes written straight to
  // descriptors 1 and 2 are not.
  stdout = std::tmpfile();
  stderr = std::tmpfile();
  if (stdout == nullptr || stderr == nullptr) std::abort();
  SplitOutcome outcome;
  if (walk == HeaderWalk::one_reading) {
    DosReader in;
    outcome.result = process_mailbox(in, mailbox.c_str());
    dos_close(in);
  } else {
    outcome.result = process_mailbox_per_pattern(mailbox.c_str());
  }
  // Destinations are closed before their files are read back below. A failed close replaces the
  // scanner's result with -2, which the pattern-by-pattern scanner never returns itself.
  if (close_destinations() != 0) outcome.result = -2;
  // The summary is printed while stdout is still caught, so it becomes part of the outcome, and
  // before it is forgotten.
  if (run_settings.explain) print_run_summary();
  summary_forget();
  outcome.out = contents(stdout);
  outcome.err = contents(stderr);
  std::fclose(stdout);
  std::fclose(stderr);
  stdout = saved_out;
  stderr = saved_err;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out_dir)) {
    const std::string name = std::filesystem::relative(entry.path(), out_dir).string();
    // Directories are recorded too: a run that leaves an empty "ML/" differs from one that made no
    // such directory.
    if (entry.is_directory()) {
      outcome.files[name + "/"] = "";
    } else {
      outcome.files[name] = file_bytes(entry.path());
    }
  }
  return outcome;
}

std::string outcome_difference(const SplitOutcome& a, const SplitOutcome& b) {
  if (a.result != b.result) {
    return "result " + std::to_string(a.result) + " against " + std::to_string(b.result);
  }
  if (a.out != b.out) return "standard output:\n" + a.out + "\nagainst\n" + b.out;
  if (a.err != b.err) return "standard error:\n" + a.err + "\nagainst\n" + b.err;
  for (const auto& [name, bytes] : a.files) {
    const auto other = b.files.find(name);
    if (other == b.files.end()) return name + " only in the first";
    if (other->second != bytes) return name + " differs";
  }
  // Names found in both were compared above, so only names missing from the first are left to
  // find.
  for (const auto& [name, bytes] : b.files) {
    if (a.files.find(name) == a.files.end()) return name + " only in the second";
  }
  return "";
}
