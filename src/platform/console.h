// Standard output and standard error. The system hands over CP932 bytes.
#pragma once

#include <string_view>

enum class ConsoleStream { output, error };

void console_write(ConsoleStream stream, std::string_view bytes);
// Flushes standard output (called before the run ends).
void console_flush();
