// Standard output and standard error. The system hands over CP932 bytes; a terminal whose locale
// speaks UTF-8 gets them in UTF-8 (bytes that do not convert go out as they are); any other
// locale, the C locale among them, gets the CP932 bytes unchanged.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "text/message_pieces.h"

// Decides once, from the locale of the environment, whether the console speaks UTF-8. A locale
// that the machine lacks (LANG=ja_JP.UTF-8 where it is not installed) is judged by its name.
void console_start();

// The same decision from a codeset name as nl_langinfo gives it ("UTF-8", "ANSI_X3.4-1968").
void console_use_codeset(std::string_view codeset);

// The codeset part of a locale name: "UTF-8" of "ja_JP.UTF-8", "utf8" of "en_US.utf8@euro";
// empty when the name has none ("C", "POSIX").
[[nodiscard]] std::string_view codeset_of_locale_name(std::string_view name);

// The bytes that the console writes for the system's text.
[[nodiscard]] std::string console_text(std::string_view bytes);

// The bytes that the console writes for an argument of a message, which may be or hold names
// that came from the host as they are (a file name that Shift-JIS cannot carry). Each name
// between separators that the host spells with the very bytes it holds (host_name) is written
// as it is; the rest is the system's text.
[[nodiscard]] std::string console_argument_text(std::string_view bytes);

// The bytes that the console writes for a message made of pieces, and the writing of such bytes
// as one whole: the MessageConsole that the messages are given.
[[nodiscard]] std::string console_shown(ConsoleStream stream, std::span<const ConsolePiece> pieces);
void console_write_shown(ConsoleStream stream, std::string_view shown);

// Writes a message made of pieces, as one whole.
void console_write_pieces(ConsoleStream stream, std::span<const ConsolePiece> pieces);

// Writes one whole message or line; it is converted in one piece, so no character is split.
void console_write(ConsoleStream stream, std::string_view bytes);
// The status line: one line on standard error that a long run rewrites in place, shown only where
// standard error is a terminal (a console window on Windows). Every other write to either
// stream erases it first, so no message runs into it; the next showing draws it again.
[[nodiscard]] bool console_is_terminal(ConsoleStream stream);
// The terminal's width in columns (80 when it does not say).
[[nodiscard]] int console_columns();
// Shows the system's text (one line, no line end, at most console_columns() - 1 columns) as
// the status line, in place of the one shown before.
void console_show_status(std::string_view text);
// Erases the status line when one is shown, and leaves the cursor at the start of its line.
void console_erase_status();
// What the status line's owner gives to be called before a write to standard output that is
// about to wait (a pipe that its reader does not empty now) while the status line is shown: it
// draws the line anew, so that the line tells how far the run is for as long as the run waits.
// nullptr for nothing. (Windows: not called; its console writes do not wait so.)
void console_before_output_waits(void (*redraw)());
// Makes a message ready in the console's form, for a moment when memory may have run out:
// console_write_ready then writes it to standard error without allocating anything.
void console_make_ready(std::string_view bytes);
void console_write_ready();

// Flushes standard output (called before the run ends).
void console_flush();

// Whether the console window was made for this process alone: on Windows, a program started
// from Explorer (a double click, or a mailbox dropped on it) whose window closes as it ends,
// before anyone has read it. False when started from a console or a script (another process
// shares the console), when any standard stream is redirected, and on Linux.
[[nodiscard]] bool console_made_for_this_process();

// Waits until a key is pressed on the console (after console_made_for_this_process said so).
void console_wait_for_key();
