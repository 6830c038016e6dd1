#include "progress/progress_line.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

struct Progress {
  bool shown = false;  // the line is wanted at all
  std::string path;
  std::int64_t size = -1;
  std::int64_t done = 0;
  long long mails = 0;
  Clock::time_point file_start;
  Clock::time_point drawn;
  std::int64_t drawn_done = 0;  // the bytes read that the line shows
};
Progress g_progress;

// "12.3 MiB", "1.20 GiB".
std::string amount(std::int64_t bytes) {
  std::array<char, 32> text{};
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mib >= 1024.0) {
    std::snprintf(text.data(), text.size(), "%.2f GiB", mib / 1024.0);
  } else {
    std::snprintf(text.data(), text.size(), "%.1f MiB", mib);
  }
  return text.data();
}

}  // namespace

std::string progress_time_left(double seconds) {
  if (seconds < 0) return "--:--";
  const long long whole = static_cast<long long>(seconds + 0.5);
  std::array<char, 32> text{};
  if (whole >= 3600) {
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text.data(), text.size(), "%lld:%02lld", whole / 60, whole % 60);
  }
  return text.data();
}

namespace {

void draw(Clock::time_point now) {
  Progress& p = g_progress;
  const double seconds = std::chrono::duration<double>(now - p.file_start).count();
  const bool has_rate = seconds >= 0.5 && p.done > 0;
  const double rate = has_rate ? static_cast<double>(p.done) / seconds : 0;
  const double left = has_rate && p.size >= p.done ? static_cast<double>(p.size - p.done) / rate : -1;
  const std::string size = p.size >= 0 ? amount(p.size) : std::string("?");
  const std::string speed = has_rate ? amount(static_cast<std::int64_t>(rate)) : std::string("--");
  std::array<char, 1024> line{};
  std::snprintf(line.data(), line.size(), message_format(Msg::progress_status), p.path.c_str(),
                amount(p.done).c_str(), size.c_str(), p.mails, speed.c_str(),
                progress_time_left(left).c_str());
  // A CP932 byte takes one column, a double-byte character two: the line is cut to fit, so that
  // it never wraps onto a second line that could not be rewritten.
  const std::string_view text(line.data());
  const int columns = console_columns();
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
  console_show_status(text.substr(0, sjis_cut_length(text, room)));
  p.drawn = now;
  p.drawn_done = p.done;
}

// The run waits for the reader of its output: the line shows what was read up to now.
void redraw_while_output_waits() {
  if (g_progress.shown && g_progress.done != g_progress.drawn_done) draw(Clock::now());
}

}  // namespace

void progress_start(bool quiet) {
  g_progress = Progress{};
  g_progress.shown = console_is_terminal(ConsoleStream::error) &&
                     (quiet || !console_is_terminal(ConsoleStream::output));
  console_before_output_waits(g_progress.shown ? redraw_while_output_waits : nullptr);
}

bool progress_shown() { return g_progress.shown; }

void progress_file(const char* path, std::int64_t size) {
  Progress& p = g_progress;
  if (!p.shown) return;
  p.path = path;
  p.size = size;
  p.done = 0;
  p.mails = 0;
  p.file_start = Clock::now();
  draw(p.file_start);
}

void progress_mail(std::int64_t done) {
  Progress& p = g_progress;
  if (!p.shown) return;
  p.done = done;
  ++p.mails;
  const Clock::time_point now = Clock::now();
  // Every draw sets p.drawn, so the first mails of a file also wait out the interval after the
  // draw in progress_file.
  if (now - p.drawn >= kRedrawEvery) draw(now);
}

void progress_file_done() {
  if (g_progress.shown) console_erase_status();
}
