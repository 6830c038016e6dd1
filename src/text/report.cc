#include "text/report.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

// The bytes as they are, as a console that converts nothing shows them.
std::string joined(ConsoleStream, std::span<const ConsolePiece> pieces) {
  std::string text;
  for (const ConsolePiece& piece : pieces) text += piece.bytes;
  return text;
}

void write_unconverted(ConsoleStream stream, std::string_view shown) {
  // Keep the order of progress lines and messages when both go to one file.
  if (stream == ConsoleStream::error) std::fflush(stdout);
  std::fwrite(shown.data(), 1, shown.size(), stream == ConsoleStream::error ? stderr : stdout);
}

MessageConsole g_console = {joined, write_unconverted};

// What a message writes: the bytes that show it, or with `shown_only` nothing, the bytes kept
// in `shown` instead; `begun` once its first bytes are written.
struct Showing {
  ConsoleStream stream = ConsoleStream::output;
  bool shown_only = false;
  std::string shown;
  bool begun = false;
};

// For each stream, whether the last message ended in a line it echoed (its argument last)
// without that line's end ("年月の情報取得に失敗しました: Date: 3 May" of a file's last line).
// The next message begins on a line of its own, so that a hint behind such a message is never
// glued to the echoed text. A message that ends in its own text (a --check place, "FILE:7:
// エラー: ") is the front of the line that the next message completes.
std::array<bool, 2> g_echo_left_open{};

bool& echo_left_open(ConsoleStream stream) {
  return g_echo_left_open[stream == ConsoleStream::error ? 1 : 0];
}

void show(Showing& to, std::span<const ConsolePiece> pieces) {
  to.shown = g_console.shown(to.stream, pieces);
  if (to.shown_only) return;
  bool& open = echo_left_open(to.stream);
  if (!to.begun && open && !to.shown.starts_with('\n')) {
    const ConsolePiece line_end{"\n", false};
    g_console.write(to.stream, g_console.shown(to.stream, std::span(&line_end, 1)));
  }
  to.begun = true;
  g_console.write(to.stream, to.shown);
  if (!pieces.empty()) open = pieces.back().argument && !to.shown.ends_with('\n');
}

void write_text(Showing& to, std::string_view text) {
  const ConsolePiece whole{text, false};
  show(to, std::span(&whole, 1));
}

constexpr std::array kFormats = {
#define MAILSIFT_MSG_TEXT(name, text) text,
    MAILSIFT_MESSAGES(MAILSIFT_MSG_TEXT)
#undef MAILSIFT_MSG_TEXT
};

// Formats into a short buffer first (a progress line is printed for every mail), and again into
// one of the right size when the text is longer.
void write_formatted(Showing& to, const char* format, std::va_list args) {
  std::array<char, 512> shortText;
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(shortText.data(), shortText.size(), format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < shortText.size()) {
    write_text(to, std::string_view(shortText.data(), static_cast<std::size_t>(length)));
  } else {
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    write_text(to, text);
  }
  va_end(again);
}

// The conversions that write_in_pieces formats itself, behind the "%".
constexpr std::array<std::string_view, 4> kOwnConversions = {"s", "d", "lld", "%"};

std::size_t own_conversion_length(const char* at) {
  for (std::string_view conversion : kOwnConversions) {
    if (std::string_view(at).starts_with(conversion)) return conversion.size();
  }
  return 0;
}

constexpr std::size_t kPiecesMax = 16;

// Whether every conversion of the format is one of ours and the pieces fit.
bool fits_in_pieces(const char* format) {
  std::size_t pieces = 1;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    const std::size_t length = own_conversion_length(p + 1);
    if (length == 0) return false;
    pieces += 2;
    p += length;
  }
  return pieces <= kPiecesMax;
}

// A message being formatted: its bytes, and which of them are arguments.
struct MessagePieces {
  struct Span {
    std::size_t start = 0;
    std::size_t size = 0;
    bool argument = false;
  };
  std::string text;
  std::array<Span, kPiecesMax> spans{};
  std::size_t count = 0;

  void add(std::string_view bytes, bool argument) {
    if (count > 0 && spans[count - 1].argument == argument) {
      spans[count - 1].size += bytes.size();
    } else {
      spans.at(count++) = {text.size(), bytes.size(), argument};
    }
    text += bytes;
  }
};

// Adds what one conversion of fits_in_pieces gives. Numbers and "%" are the system's text.
void add_conversion(MessagePieces& message, std::string_view conversion, std::va_list& args) {
  std::array<char, 24> number{};
  int digits = 0;
  if (conversion == "s") {
    message.add(va_arg(args, const char*), true);
  } else if (conversion == "%") {
    message.add("%", false);
  } else if (conversion == "d") {
    digits = std::snprintf(number.data(), number.size(), "%d", va_arg(args, int));
  } else {
    digits = std::snprintf(number.data(), number.size(), "%lld", va_arg(args, long long));
  }
  if (digits > 0) {
    message.add(std::string_view(number.data(), static_cast<std::size_t>(digits)), false);
  }
}

// Formats the message as the system's text with its arguments between, so that the console can
// show a name that came from the host as it came.
void write_in_pieces(Showing& to, const char* format, std::va_list args) {
  MessagePieces message;
  std::va_list own;  // a va_list parameter is a pointer; add_conversion takes the list itself
  va_copy(own, args);
  for (const char* p = format; *p != '\0';) {
    const char* percent = std::strchr(p, '%');
    const char* literal_end = percent != nullptr ? percent : p + std::strlen(p);
    if (literal_end > p) {
      message.add(std::string_view(p, static_cast<std::size_t>(literal_end - p)), false);
    }
    if (percent == nullptr) break;
    const std::string_view conversion(percent + 1, own_conversion_length(percent + 1));
    add_conversion(message, conversion, own);
    p = percent + 1 + conversion.size();
  }
  va_end(own);
  std::array<ConsolePiece, kPiecesMax> pieces{};
  for (std::size_t i = 0; i < message.count; ++i) {
    const MessagePieces::Span& span = message.spans[i];
    pieces[i] = {std::string_view(message.text).substr(span.start, span.size), span.argument};
  }
  show(to, std::span<const ConsolePiece>(pieces.data(), message.count));
}

void write_message(Showing& to, Msg id, std::va_list args) {
  const char* format = message_format(id);
  if (fits_in_pieces(format)) {
    write_in_pieces(to, format, args);
  } else {
    write_formatted(to, format, args);
  }
}

}  // namespace

void report_through(const MessageConsole& console) {
  g_console = console.shown != nullptr && console.write != nullptr
                  ? console
                  : MessageConsole{joined, write_unconverted};
}

const char* message_format(Msg id) { return kFormats.at(static_cast<std::size_t>(id)); }

void print_error(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  Showing to{ConsoleStream::error, false, {}};
  write_message(to, id, args);
  va_end(args);
}

void print_output(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  Showing to{ConsoleStream::output, false, {}};
  write_message(to, id, args);
  va_end(args);
}

std::string shown_output(Msg id, ...) {
  std::va_list args;
  va_start(args, id);
  Showing to{ConsoleStream::output, true, {}};
  write_message(to, id, args);
  va_end(args);
  return std::move(to.shown);
}

void print_shown_output(std::string_view shown) {
  g_console.write(ConsoleStream::output, shown);
  echo_left_open(ConsoleStream::output) = false;  // a line of the system's own
}

void print_error_in_pieces(Msg id, const std::function<bool(std::string_view&)>& next_piece) {
  const std::string_view format(message_format(id));
  const std::size_t at = format.find("%s");
  Showing to{ConsoleStream::error, false, {}};
  const ConsolePiece in_front{format.substr(0, at), false};
  show(to, std::span(&in_front, 1));
  if (at == std::string_view::npos) return;
  std::string_view piece;
  while (next_piece(piece)) {
    const ConsolePiece argument{piece, true};
    show(to, std::span(&argument, 1));
  }
  const ConsolePiece behind{format.substr(at + 2), false};
  if (!behind.bytes.empty()) show(to, std::span(&behind, 1));
}
