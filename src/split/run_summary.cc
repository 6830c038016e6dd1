#include "split/run_summary.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "output/mail_shown.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

struct Summary {
  std::vector<std::pair<std::string, int>> inputs;        // mails read, in command-line order
  std::vector<std::pair<std::string, int>> destinations;  // mails written, first one first
  int skipped = 0;
  std::vector<int> pattern_mails;  // mails each pattern took
  std::vector<std::pair<std::string, int>> suggested_delimiters;  // input, delimiter
  std::vector<std::pair<std::string, int>> inputs_in_utf8;        // input, mails in UTF-8
};

Summary g_summary;

bool wanted() { return run_settings.dry_run || run_settings.explain; }

void count_mail_read() {
  // A mail reported before any input was opened is left out of the per-input counts; the other
  // counts still take it.
  if (!g_summary.inputs.empty()) ++g_summary.inputs.back().second;
}

void count_destination(const std::string& path) {
  for (auto& [name, mails] : g_summary.destinations) {
    if (name == path) {
      ++mails;
      return;
    }
  }
  g_summary.destinations.emplace_back(path, 1);
}

void count_pattern(int index) {
  if (index < 0) return;
  // Sized at the first count rather than at the start: with 5 patterns the first mail makes five
  // zeros, and index must be below that.
  if (g_summary.pattern_mails.size() < static_cast<std::size_t>(pattern_table.count)) {
    g_summary.pattern_mails.resize(static_cast<std::size_t>(pattern_table.count), 0);
  }
  ++g_summary.pattern_mails[static_cast<std::size_t>(index)];
}

// The line of -v behind a mail's "-> " line.
void explain_written(const MailChoice& choice) {
  const char* fresh = written_to.made ? message_format(Msg::explain_new) : "";
  if (choice.pattern >= 0) {
    // Indices count from 0 but are shown from 1, so index 2 is reported as pattern 3.
    print_output(Msg::explain_pattern, choice.pattern + 1, pattern_line_at(choice.pattern),
                 pattern_header_at(choice.pattern), pattern_search_at(choice.pattern),
                 choice.line.text.data(), fresh);
  } else {
    print_output(Msg::explain_fallback, pattern_line_at(choice.fallback), fresh);
  }
}

}  // namespace

void show_line(ShownLine& shown, std::string_view line) {
  const std::size_t length = sjis_cut_length(line, kShownLineMax);
  std::memcpy(shown.text.data(), line.data(), length);
  std::size_t end = length;
  // The longest result fills the array exactly: 60 bytes kept, 3 dots and the terminator make
  // kShownLineMax + 4 = 64.
  if (length < line.size()) {
    std::memcpy(shown.text.data() + end, "...", 3);
    end += 3;
  }
  shown.text[end] = '\0';
}

void summary_input_opened(const char* path) {
  if (wanted()) g_summary.inputs.emplace_back(path, 0);
}

void summary_mail_written(const MailChoice& choice) {
  if (!wanted()) return;
  count_mail_read();
  count_destination(written_to.path);
  // A fallback entry has its index in the same table, so a mail it took keeps it off the list of
  // unused patterns. With neither, -1 is passed and nothing is counted.
  count_pattern(choice.pattern >= 0 ? choice.pattern : choice.fallback);
  if (run_settings.explain && !run_settings.quiet) explain_written(choice);
}

void summary_mail_failed(const MailChoice& choice) {
  if (!wanted()) return;
  count_mail_read();
  count_pattern(choice.pattern >= 0 ? choice.pattern : choice.fallback);
}

void summary_mail_skipped(const ShownLine& first_line) {
  if (!wanted()) return;
  count_mail_read();
  ++g_summary.skipped;
  if (run_settings.explain && !run_settings.quiet) {
    print_output(Msg::explain_skipped, first_line.text.data());
  }
}

void summary_delimiter_suggested(int candidate) {
  if (wanted() && !g_summary.inputs.empty()) {
    g_summary.suggested_delimiters.emplace_back(g_summary.inputs.back().first, candidate);
  }
}

void summary_input_in_utf8(int mails) {
  if (wanted() && !g_summary.inputs.empty()) {
    g_summary.inputs_in_utf8.emplace_back(g_summary.inputs.back().first, mails);
  }
}

void print_run_summary() {
  print_output(Msg::summary_title);
  for (const auto& [path, mails] : g_summary.inputs)
    print_output(Msg::summary_input, path.c_str(), mails);
  for (const auto& [path, candidate] : g_summary.suggested_delimiters) {
    print_output(Msg::summary_delimiter_suggested, path.c_str(), candidate);
  }
  for (const auto& [path, mails] : g_summary.inputs_in_utf8) {
    print_output(Msg::summary_input_in_utf8, path.c_str(), mails);
  }
  for (const auto& [path, mails] : g_summary.destinations) {
    print_output(Msg::summary_destination, path.c_str(), mails);
  }
  print_output(Msg::summary_skipped, g_summary.skipped);
  for (int i = 0; i < pattern_table.count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    if (at < g_summary.pattern_mails.size() && g_summary.pattern_mails[at] > 0) continue;
    print_output(Msg::summary_unused_pattern, i + 1, pattern_line_at(i), pattern_header_at(i),
                 pattern_search_at(i));
  }
}

void summary_forget() { g_summary = Summary{}; }
