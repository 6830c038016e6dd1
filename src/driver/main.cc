#include <new>

#include "driver/run_driver.h"
#include "platform/console.h"
#include "platform/host_entry.h"
#include "text/report.h"

int main(int argc, char** argv) {
  // Ready as it is before the console is set up, and in the console's form behind that.
  prepare_for_lack_of_memory();
  std::set_new_handler(end_for_lack_of_memory);
  const std::optional<std::string> bad_drive_entry = platform_start();
  prepare_for_lack_of_memory();
  const std::vector<std::string> args = dos_arguments(argc, argv);
  const int status = run_mailsift(args, bad_drive_entry.value_or(""));
  // Started from Explorer, the window would close with the last message unread.
  if (console_made_for_this_process()) {
    print_output(Msg::press_a_key_to_close);
    console_flush();
    console_wait_for_key();
  }
  console_flush();
  return status;
}
