#include "driver/run_driver.h"
#include "platform/console.h"
#include "platform/host_entry.h"

int main(int argc, char** argv) {
  const std::optional<std::string> bad_drive_entry = platform_start();
  const std::vector<std::string> args = dos_arguments(argc, argv);
  const int status = run_mailsift(args, bad_drive_entry.value_or(""));
  console_flush();
  return status;
}
