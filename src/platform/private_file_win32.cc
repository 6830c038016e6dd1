// The Windows build makes no upload yet (it has no TLS): its journal is never opened.
#include "platform/private_file.h"

struct PrivateFileState {};

std::optional<std::string> private_state_directory() { return std::nullopt; }

bool private_open(PrivateFile&, std::string_view, std::string&, std::string& reason) {
  reason = "this build keeps no journal";
  return false;
}

bool private_append(PrivateFile&, std::string_view) { return false; }

void private_close(PrivateFile& file) { file.state = nullptr; }
