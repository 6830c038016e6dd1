// The whole split of one mailbox against a fixed configuration, into a scratch directory: the
// scanner's passes, the date reader, the header filter, the macros, directory creation and the
// writer on any bytes a mailbox may hold.
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "fuzz_support.h"
#include "output/mail_writer.h"
#include "platform/dos_reader.h"
#include "split/mailbox_scanner.h"

namespace {

// Every kind of pattern and of cut-header entry, the three macros, directories to be made, and
// a pattern on the Date: line itself, a Shift-JIS search text (お知らせ) in CP932.
constexpr char kIni[] =
    "DLMT=$0C\r\n"
    "TIMESTAMP_COPY=1\r\n"
    "CUTHEADER=From:\r\n"
    "CUTHEADER=Subject:\r\n"
    "CUTHEADER=!X-\r\n"
    "CUTHEADER=!Received:\r\n"
    "Subject:,[news],NEWS\\%yy\\%m.TXT\r\n"
    "Subject:,\x82\xa8\x92\x6d\x82\xe7\x82\xb9,NOTICE.TXT\r\n"
    "From:,hanako@,HANAKO.TXT\r\n"
    "To:,staff@,STAFF\\%yy%m.TXT\r\n"
    "X-ML:,*,ML\\%y\\%m\\LIST.TXT\r\n"
    "Date:,Sat,SAT.TXT\r\n"
    "*,*,OTHER.TXT\r\n";

std::string g_out;

void load_configuration() {
  fuzz_silence_console();
  const std::string ini =
      fuzz_put_file("mailsift.INI", reinterpret_cast<const std::uint8_t*>(kIni), sizeof kIni - 1);
  if (pattern_table_create() != 0) std::abort();
  DosReader file;
  if (!dos_open_read(file, ini.c_str()) || parse_ini(file) != 0) std::abort();
  dos_close(file);
  g_out = fuzz_scratch() + "/out/";
  if (g_out.size() + 1 > run_settings.output_dir.size()) std::abort();
  std::memcpy(run_settings.output_dir.data(), g_out.c_str(), g_out.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool loaded = (load_configuration(), true);
  (void)loaded;
  const std::string mailbox = fuzz_put_file("MAILBOX.TXT", data, size);
  DosReader in;
  (void)process_mailbox(in, mailbox.c_str());
  dos_close(in);
  (void)close_destinations();
  fuzz_empty_directory(g_out);
  return 0;
}
