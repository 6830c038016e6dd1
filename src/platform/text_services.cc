/*
 * Hands the host's charset converters to header decoding and its console functions to message
 * reporting.
 */
#include "platform/text_services.h"

#include "platform/console.h"
#include "platform/host_text.h"
#include "text/header_decode.h"
#include "text/report.h"

void give_text_services() {
  header_decode_convert_with({convert_to_cp932, cp932_to_utf8});
  report_through({console_shown, console_write_shown});
}
