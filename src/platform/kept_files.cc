#include "platform/kept_files.h"

namespace {

const FileKeeper* g_keeper = nullptr;

}  // namespace

void set_file_keeper(const FileKeeper* keeper) { g_keeper = keeper; }

void close_kept_files() {
  if (g_keeper != nullptr) g_keeper->close_all();
}

bool close_least_used_kept_file() {
  return g_keeper != nullptr && g_keeper->close_least_used();
}
