#include "support/lock_waits.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, arrow, kind, advisory, mode;
    long long waiter = 0;
    if (fields >> id >> arrow >> kind >> advisory >> mode >> waiter && arrow == "->" &&
        waiter == pid) {
      return true;
    }
  }
  return false;
}

bool came_to_a_lock(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!waits_for_a_lock(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
