#include <new>

#include "driver/run_driver.h"
#include "platform/console.h"
#include "platform/host_entry.h"

int main(int argc, char** argv) {
  // Ready as it is before the console is set up, and in the console's form behind that.
  prepare_for_lack_of_memory();
  std::set_new_handler(end_for_lack_of_memory);
  const std::optional<std::string> bad_drive_entry = platform_start();
  prepare_for_lack_of_memory();
  const std::vector<std::string> args = dos_arguments(argc, argv);
  const int status = run_mailsift(args, bad_drive_entry.value_or(""));
  console_flush();
  return status;
}
