// One function prints every message of the tool: the messages live in one table (messages.h),
// in CP932, and go out through the sink they are given (the console of the platform layer).
#pragma once

#include <functional>
#include <string_view>

#include "text/message_pieces.h"
#include "text/messages_cp932.h"

enum class Msg {
#define MAILSIFT_MSG_ENUM(name, text) name,
  MAILSIFT_MESSAGES(MAILSIFT_MSG_ENUM)
#undef MAILSIFT_MSG_ENUM
};

// The message's printf format, in CP932.
[[nodiscard]] const char* message_format(Msg id);

// From now on every message goes to the console (the platform's, which may show them in UTF-8).
// Until one is given, or after one without its functions, a message goes out as its CP932
// bytes, to standard output or (behind what standard output holds) to standard error.
void report_through(const MessageConsole& console);

// Formats the message with its arguments and writes it to standard error.
void print_error(Msg id, ...);

// Writes to standard error a message whose one argument ("%s") is a text too long to hold at
// once: `next_piece` gives it piece by piece, false once it is all given; the pieces go out as
// they come.
void print_error_in_pieces(Msg id, const std::function<bool(std::string_view&)>& next_piece);

// Formats the message with its arguments and writes it to standard output (banner, usage,
// progress lines).
void print_output(Msg id, ...);

// The bytes that print_output(id, ...) writes, for a line that is printed again and again (the
// progress line of a destination): made once, written by print_shown_output in one call.
[[nodiscard]] std::string shown_output(Msg id, ...);
void print_shown_output(std::string_view shown);
