// DOS paths on the host. The system speaks DOS paths in CP932 ("D:\MAIL\A.TXT", "NEWS\9905.TXT");
// every file service of the platform turns them into host paths here, in one place:
//  - a single-byte backslash becomes '/' (a 0x5C trail byte of a double-byte character stays);
//  - a drive prefix "X:" goes through the drive table: by default every drive is the host root,
//    so "D:\MAIL" is "/MAIL" and "D:A.TXT" is "A.TXT" in the current directory; the environment
//    variable MAILSIFT_DRIVES ("D=/srv/mail;E=/mnt/e") maps letters to host directories;
//    those directories are host paths already and are used as written;
//  - each name is converted from CP932 to the host's UTF-8 (see host_name);
//  - DOS names ignore case, host names do not: a name that does not exist as spelled is looked
//    up among its directory's entries without regard to ASCII case. The exact name always wins;
//    among several case variants the one that sorts first byte by byte (upper case before lower
//    case) is taken. A name that matches nothing is kept as spelled, so new files and
//    directories are created as the system spells them.
// That is the POSIX host's part. On Windows the paths are the system's own and are used as
// written, in UTF-16 (wide_path in win32_support.h); of what follows, dos_path_as_found is all
// that the rest of the program asks of either system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host path that names what the DOS path names: as spelled when that exists, else through
// case-insensitive lookup. `missing`: a host path that an open has just found missing, which is
// taken as missing without being looked at again.
[[nodiscard]] std::string host_path(std::string_view dos_path, const std::string* missing = nullptr);

// The host path as the DOS path spells it, with no lookup: for the writer's first attempt at a
// destination, which costs no extra system call when the file is there as spelled; the writer
// falls back to host_path when it is not.
[[nodiscard]] std::string host_path_as_spelled(std::string_view dos_path);

// The host path of a DOS path that is known to be new without a look at its name: its directory
// exists as spelled, the run keeps a listing of it, unchanged since (by its modification time),
// and that listing holds no entry the name could be in any case. The writer then makes the file
// without first trying to open it. Nothing when that is not known. A name made meanwhile by
// another program in a directory whose time stamps are too coarse to tell is not missed: the
// making fails on the name that is there, and the writer opens that file.
[[nodiscard]] std::optional<std::string> host_path_known_new(std::string_view dos_path,
                                                             const std::string& spelled);

// The host spelling of one DOS name (no separators): its UTF-8 form; the bytes as they are when
// they are not CP932, or when they are already UTF-8 that CP932 cannot carry faithfully (a host
// name passed through from the command line).
[[nodiscard]] std::string host_name(std::string_view dos_name);

// The DOS text of a host path from the command line: each name in CP932 when host_name gives
// the host bytes back from it, otherwise the host bytes as they are.
[[nodiscard]] std::string dos_text_of_host(std::string_view host_text);

// The DOS path with its file name as the directory spells it (found without regard to case),
// in CP932 where that gives the host name back: names made from it keep the name's real case.
[[nodiscard]] std::string dos_path_as_found(std::string_view dos_path);

// The length of the root in front of the path's first name, which a walk that makes the path's
// directories one by one starts behind: "X:\" and "X:", a leading separator (a path from the
// root of the current drive), and on Windows also "\\server\share\", "\\?\X:\" and
// "\\?\UNC\server\share\" (a long path); 0 for a path relative to the current directory.
[[nodiscard]] std::size_t dos_root_length(std::string_view dos_path);

// Fills the drive table from a MAILSIFT_DRIVES text ("D=/srv/mail;E=/mnt/e"); an empty or null
// text clears it. Each entry must be one letter, "=" and an absolute directory (empty entries
// between ";" are passed over): the first that is not is given back, and the table is then
// left empty, so that no mistyped mapping sends files to the host root.
[[nodiscard]] std::optional<std::string> drive_table_load(const char* mapping);

// Tells the lookup that the platform made this host entry (a file or directory), so that a
// listing of its directory stays whole without being read again.
void note_host_entry_made(const std::string& host);

// A hint that a directory exists as spelled: the directory of a destination the writer just
// opened (or made) there, kept with a few others. host_path then looks up only the file name of
// a path in such a directory, where it would follow each directory from the root again and
// find each as spelled: the open that follows confirms it. An open through the hint that fails
// forgets it, and is tried again with the path looked up anew. `host` is the file as opened, `spelled` the path as
// host_path_as_spelled gives it: a directory found in another case gives no hint.
void note_found_directory(std::string_view dos_path, const std::string& host,
                          const std::string& spelled);
// Forgets the hint; true when it spoke of the directory of dos_path.
bool forget_found_directory(std::string_view dos_path = {});

// Directory listings read so far for case-insensitive lookups (tests count them).
[[nodiscard]] long host_directory_scans();

// Forgets every remembered listing and lookup (tests that change the current directory).
void forget_host_directories();
