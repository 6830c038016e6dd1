// Standard output and standard error. The system hands over CP932 bytes; a terminal whose locale
// speaks UTF-8 gets them in UTF-8 (bytes that do not convert go out as they are); any other
// locale, the C locale among them, gets the CP932 bytes unchanged.
#pragma once

#include <string>
#include <string_view>

enum class ConsoleStream { output, error };

// Decides once, from the locale of the environment, whether the console speaks UTF-8.
void console_start();

// The same decision from a codeset name as nl_langinfo gives it ("UTF-8", "ANSI_X3.4-1968").
void console_use_codeset(std::string_view codeset);

// The bytes that the console writes for the system's text.
[[nodiscard]] std::string console_text(std::string_view bytes);

// Writes one whole message or line; it is converted in one piece, so no character is split.
void console_write(ConsoleStream stream, std::string_view bytes);
// Flushes standard output (called before the run ends).
void console_flush();
