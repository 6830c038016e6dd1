// A message on its way out: the stream it goes to and its pieces, the system's own text and the
// arguments between it. Whoever shows messages (the console of the platform layer) takes them in
// this form, so that it can show a name that came from the host as it came.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class ConsoleStream { output, error };

// One piece of a message: the system's own text (CP932), or one of its arguments.
struct ConsolePiece {
  std::string_view bytes;
  bool argument = false;
};

// Where messages go: `shown` gives the bytes that show a message made of pieces, `write` writes
// such bytes as one whole. A line printed for mail after mail is made once and written again.
struct MessageConsole {
  std::string (*shown)(ConsoleStream stream, std::span<const ConsolePiece> pieces) = nullptr;
  void (*write)(ConsoleStream stream, std::string_view shown) = nullptr;
};
