// DOS paths on the host. The system speaks DOS paths ("D:\MAIL\A.TXT", "NEWS\9905.TXT"); every
// file service of the platform turns them into host paths here, in one place:
//  - a single-byte backslash becomes '/' (a 0x5C trail byte of a double-byte character stays);
//  - a drive prefix "X:" goes through the drive table: by default every drive is the host root,
//    so "D:\MAIL" is "/MAIL" and "D:A.TXT" is "A.TXT" in the current directory; the environment
//    variable MAILSIFT_DRIVES ("D=/srv/mail;E=/mnt/e") maps letters to host directories.
#pragma once

#include <string>
#include <string_view>

// The host path that names what the DOS path names.
[[nodiscard]] std::string host_path(std::string_view dos_path);

// Fills the drive table from a MAILSIFT_DRIVES text; an empty or null text clears it. Entries
// that are not "letter=directory" are passed over.
void drive_table_load(const char* spec);
