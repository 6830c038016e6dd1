// The Win32 side of the platform: attributes, names in CP932 through the wide API, the lock,
// file times in local time, the critical-error mode, and the command line's conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/failure_reason.h"
#include "platform/win32_support.h"
#include "support/scratch_dir.h"

namespace {

// Reports a failed conversion without stopping the test, as the ASSERT macros cannot be used in a
// function that returns a value; the caller then goes on with whatever text holds.
std::wstring wide(const std::string& cp932) {
  std::wstring text;
  EXPECT_TRUE(wide_of_cp932(cp932, text)) << cp932;
  return text;
}

TEST(Win32Files, ReadOnlyIsTheAttribute) {
  ScratchDir dir;
  const std::string path = dir.at("A.TXT");
  write_file(path, "kept\r\n");
  std::uint16_t attributes = 0;
  ASSERT_TRUE(dos_get_attributes(path.c_str(), attributes));
  EXPECT_EQ(attributes, 0);
  // Set through Win32 itself, so that the reading and both openings are checked against the real
  // attribute and not against one this code wrote.
  ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(dos_get_attributes(path.c_str(), attributes));
  EXPECT_EQ(attributes, kAttrReadOnly);
  DosWriter out;
  EXPECT_EQ(dos_open_append(out, path.c_str()), OpenResult::read_only);
  EXPECT_EQ(dos_open_destination(out, path.c_str()), OpenResult::read_only);
  // Unchanged contents show that neither refused opening truncated the file or added to it.
  EXPECT_EQ(read_file(path), "kept\r\n");
  ASSERT_TRUE(dos_get_attributes(dir.path.c_str(), attributes));
  // Masked, as a Windows folder may carry the read-only attribute too, and dos_get_attributes
  // reports both bits.
  EXPECT_EQ(attributes & kAttrDirectory, kAttrDirectory);
  EXPECT_FALSE(dos_get_attributes(dir.at("B.TXT").c_str(), attributes));
}

// Names are CP932 on the system's side and UTF-16 on the file system's, whatever the ANSI code
// page: "表" ends in a 0x5C byte that is no separator.
TEST(Win32Files, Cp932NamesAreTheWideNames) {
  ScratchDir dir;
  const std::string name = "\x95\x5C.TXT";  // 表.TXT
  const std::string path = dir.at(name);
  DosWriter out;
  ASSERT_EQ(dos_open_destination(out, path.c_str()), OpenResult::opened);
  EXPECT_TRUE(out.created);
  dos_write(out, "a\n");
  ASSERT_TRUE(dos_close_writer(out));
  // The expected name is spelled in UTF-16 here, so a wrong conversion on the way in cannot hide
  // behind the same conversion on the way back.
  const std::wstring stored = wide(dir.path) + L"/\u8868.TXT";
  EXPECT_NE(::GetFileAttributesW(stored.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(dos_exists(path.c_str()));
  EXPECT_FALSE(dos_exists(dir.at("\x95\x5C").c_str()));
  errno = 0;
  // 0x81 opens a two-byte character and 0x20 cannot end one, so the conversion fails before the
  // file system is asked. The errno cleared above proves that EINVAL comes from this call.
  EXPECT_FALSE(dos_exists(dir.at("\x81\x20.TXT").c_str())) << "no CP932: no name at all";
  EXPECT_EQ(errno, EINVAL);
}

TEST(Win32Files, CommandLineTextWithoutBestFit) {
  struct Case {
    std::wstring typed;
    // Compared even where carried is false: the text is still filled in, with "?" for each
    // character that has no CP932 form.
    std::string cp932;
    bool carried;
  };
  const Case cases[] = {
      {L"INBOX.TXT", "INBOX.TXT", true},
      {L"\u53d7\u4fe1\\\u8868.TXT", "\x8E\xF3\x90\x4D\\\x95\x5C.TXT", true},
      {L"caf\u00e9.TXT", "caf?.TXT", false},  // best fit would make it "cafe.TXT"
      {L"\u2200", "\x81\xCD", true},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(cp932_of_wide(c.typed, text), c.carried) << c.cp932;
    EXPECT_EQ(text, c.cp932);
  }
}

TEST(Win32Files, RenameNeverReplaces) {
  ScratchDir dir;
  write_file(dir.at("A"), "a");
  write_file(dir.at("B"), "b");
  errno = 0;
  // The target is asked for as "b" while the folder holds "B": names that differ only in case are
  // one file, so the move must fail and leave both files as they were.
  EXPECT_FALSE(dos_rename(dir.at("A").c_str(), dir.at("b").c_str()));
  EXPECT_EQ(errno, EEXIST) << "the next number is tried on EEXIST alone";
  EXPECT_EQ(read_file(dir.at("B")), "b");
  EXPECT_TRUE(dos_rename(dir.at("A").c_str(), dir.at("C").c_str()));
  EXPECT_EQ(read_file(dir.at("C")), "a");
  EXPECT_FALSE(exists(dir.at("A")));
}

TEST(Win32Files, TheNameAsTheDirectorySpellsIt) {
  ScratchDir dir;
  write_file(dir.at("Inbox.Txt"), "x");
  // Only the case differs between the name asked for and the one stored, and the stored one comes
  // back. A name that is not there comes back as it was given.
  EXPECT_EQ(dos_path_as_found(dir.at("INBOX.TXT")), dir.at("Inbox.Txt"));
  EXPECT_EQ(dos_path_as_found(dir.at("NONE.TXT")), dir.at("NONE.TXT"));
}

TEST(Win32Files, IdentityOfAFileUnderAnyName) {
  ScratchDir dir;
  write_file(dir.at("IN.TXT"), "x\n");
  write_file(dir.at("OTHER.TXT"), "x\n");
  DosReader in;
  ASSERT_TRUE(dos_open_read(in, dir.at("IN.TXT").c_str()));
  const DosFileId id = dos_file_id(in);
  // The identity is the volume's serial number and the file's index, so another spelling of the
  // name still matches, while OTHER.TXT with the same contents does not.
  EXPECT_TRUE(dos_names_file(dir.at("in.txt").c_str(), id));
  EXPECT_FALSE(dos_names_file(dir.at("OTHER.TXT").c_str(), id));
  DosWriter out;
  ASSERT_EQ(dos_open_append(out, dir.at("In.Txt").c_str()), OpenResult::opened);
  EXPECT_TRUE(dos_same_file(out, in));
  ASSERT_TRUE(dos_close_writer(out));
  dos_close(in);
}

// A destination is locked from its opening to its closing: another opening waits, so a second
// lock that does not wait fails.
TEST(Win32Files, AnOpenDestinationIsLocked) {
  ScratchDir dir;
  const std::string path = dir.at("MAIL.TXT");
  // The first pass makes the file and the second finds it there, so both ways of opening must take
  // the lock.
  for (const bool created : {true, false}) {
    DosWriter out;
    ASSERT_EQ(dos_open_destination(out, path.c_str()), OpenResult::opened);
    EXPECT_EQ(out.created, created);
    const HANDLE other = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED from_start{};
    // One byte at offset 0 is enough to meet a lock that covers the file's start. Failing
    // immediately matters, as a waiting call would hang the test while out is open.
    EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                              &from_start));
    dos_write(out, "mail\n");
    ASSERT_TRUE(dos_close_writer(out));
    // The lock taken here goes with the handle closed below; kept longer, it would stand in the
    // way of the next pass's opening.
    EXPECT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &from_start))
        << "the closing gave the lock up";
    ::CloseHandle(other);
  }
  // Two passes leave two lines: the second opening added to the end instead of starting the file
  // anew, and each "\n" was written as "\r\n".
  EXPECT_EQ(read_file(path), "mail\r\nmail\r\n");
}

// A run that waits for a busy destination tells a run's input (which it must not wait for with
// its own input locked) from a file a writer holds by the input's mark: a reader, claiming or
// sharing, holds it with its lock and gives it up with it; a writer never holds it.
TEST(Win32Files, AnInputIsMarkedAndADestinationIsNot) {
  ScratchDir dir;
  const std::string path = dir.at("INBOX.TXT");
  write_file(path, "From: a\r\n\r\nmail\r\n");
  const auto looked_at = [&] {
    const HANDLE other = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    const bool marked = marked_as_input(other);
    ::CloseHandle(other);
    return marked;
  };
  EXPECT_FALSE(looked_at());
  for (const bool claim : {true, false}) {
    SCOPED_TRACE(claim ? "a run that sorts the file" : "a reader that shares it");
    DosReader in;
    ASSERT_TRUE(dos_open_read(in, path.c_str()));
    in.claim = claim;
    ASSERT_EQ(dos_lock_input(in), InputLock::held);
    EXPECT_TRUE(in.marks_input);
    EXPECT_TRUE(looked_at());
    EXPECT_TRUE(looked_at()) << "looking at the mark leaves it";
    ASSERT_TRUE(dos_unlock_input(in));
    EXPECT_FALSE(looked_at());
    ASSERT_EQ(dos_relock_input(in, false), InputLock::held);
    EXPECT_TRUE(looked_at());
    dos_close(in);
    EXPECT_FALSE(looked_at());
  }
  DosWriter out;
  ASSERT_EQ(dos_open_destination(out, path.c_str()), OpenResult::opened);
  EXPECT_FALSE(looked_at()) << "a writer's lock leaves the mark's byte alone";
  ASSERT_TRUE(dos_close_writer(out));
}

TEST(Win32Files, DiscardTakesTheMailBack) {
  ScratchDir dir;
  write_file(dir.at("OLD"), "kept\r\n");
  DosWriter out;
  ASSERT_EQ(dos_open_append(out, dir.at("OLD").c_str()), OpenResult::opened);
  EXPECT_FALSE(out.ends_open_line);
  // Flushed before the discard, so the bytes have left the writer and the discard must cut the
  // file back to its old length, not just drop a buffer.
  dos_write(out, std::string(100000, 'x'));
  ASSERT_TRUE(dos_flush(out));
  dos_discard(out);
  EXPECT_EQ(read_file(dir.at("OLD")), "kept\r\n");

  ASSERT_EQ(dos_create_new(out, dir.at("NEW").c_str()), OpenResult::opened);
  // The refused opening must leave out still holding NEW, as the write and the discard below act
  // on that file.
  EXPECT_EQ(dos_create_new(out, dir.at("new").c_str()), OpenResult::exists);
  dos_write(out, "x");
  dos_discard(out);
  EXPECT_FALSE(exists(dir.at("NEW"))) << "a file this opening made goes again";
  // Opening to append does not make a missing file, so this also confirms that the name is gone.
  EXPECT_EQ(dos_open_append(out, dir.at("NEW").c_str()), OpenResult::absent);

  ASSERT_EQ(dos_create_new(out, dir.at("CLOSED").c_str()), OpenResult::opened);
  dos_write(out, "ours\n");
  ASSERT_TRUE(dos_close_writer(out));
  dos_discard(out);
  EXPECT_FALSE(exists(dir.at("CLOSED"))) << "taken back after its closing";
}

TEST(Win32Files, MissingDirectoryIsEnoent) {
  ScratchDir dir;
  DosWriter out;
  errno = 0;
  // Opening a destination does not make its folder. The same call succeeds below once
  // dos_make_directory has made it.
  EXPECT_EQ(dos_open_destination(out, dir.at("NO\\A.TXT").c_str()), OpenResult::failed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(dos_make_directory(dir.at("NO").c_str()));
  EXPECT_EQ(dos_open_destination(out, dir.at("NO\\A.TXT").c_str()), OpenResult::opened);
  ASSERT_TRUE(dos_close_writer(out));
  EXPECT_FALSE(dos_make_directory(dir.at("NO").c_str()));
}

// A device opens, or not (CON without a console), and is never read as a file: the reason says
// it is a device.
TEST(Win32Files, ADeviceIsNoFileToRead) {
  ScratchDir dir;
  const std::string names[] = {"CON", "NUL", "aux", "CONIN$", "conout$.txt", dir.at("NO\\AUX.TXT")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DosReader in;
    errno = 0;
    EXPECT_FALSE(dos_open_read(in, name.c_str()));
    EXPECT_EQ(errno, ENODEV);
  }
  write_file(dir.at("A.TXT"), "kept\r\n");
  EXPECT_FALSE(names_a_device(wide(dir.at("A.TXT"))));
  EXPECT_FALSE(names_a_device(L"CONSOLE.TXT"));
  EXPECT_TRUE(names_a_device(L"COM1"));
}

// The words go through local time both ways, as DOS keeps them; times beyond what they hold
// become the nearest they do.
TEST(Win32Files, FileTimesAreDosWordsOfLocalTime) {
  ScratchDir dir;
  const std::string path = dir.at("T.TXT");
  // 3 May 1999 is 19 * 512 + 5 * 32 + 3 = 9891, and 10:00:04 is 10 * 2048 + 2 = 20482. The time
  // word counts seconds in twos, so only an even second comes back unchanged.
  const std::uint16_t date = ((1999 - 1980) << 9) | (5 << 5) | 3;
  const std::uint16_t time = (10 << 11) | (0 << 5) | (4 / 2);
  DosWriter out;
  ASSERT_EQ(dos_create_new(out, path.c_str()), OpenResult::opened);
  dos_write(out, "x\n");
  ASSERT_TRUE(dos_flush(out));
  ASSERT_TRUE(dos_set_file_time(out, date, time));
  ASSERT_TRUE(dos_close_writer(out));
  DosReader in;
  ASSERT_TRUE(dos_open_read(in, path.c_str()));
  std::uint16_t got_date = 0;
  std::uint16_t got_time = 0;
  ASSERT_TRUE(dos_get_file_time(in, got_date, got_time));
  EXPECT_EQ(got_date, date);
  EXPECT_EQ(got_time, time);

  struct Case {
    WORD year;
    std::uint16_t date;
    std::uint16_t time;
  };
  // 1970 becomes 1 January 1980 at 00:00:00, and 2200 becomes 31 December 2107 at 23:59:58, the
  // first and last moments that the words can hold.
  const Case cases[] = {
      {1970, (0 << 9) | (1 << 5) | 1, 0},
      {2200, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    SYSTEMTIME when{};
    when.wYear = c.year;
    // The middle of the year keeps the shift between local time and UTC from moving the date into
    // another year.
    when.wMonth = 6;
    when.wDay = 1;
    FILETIME local{};
    FILETIME utc{};
    ASSERT_TRUE(::SystemTimeToFileTime(&when, &local));
    ASSERT_TRUE(::LocalFileTimeToFileTime(&local, &utc));
    const HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &utc));
    ::CloseHandle(file);
    // The time was set through a second handle, yet in need not be opened again: the time is asked
    // of the open file at each call.
    ASSERT_TRUE(dos_get_file_time(in, got_date, got_time));
    EXPECT_EQ(got_date, c.date) << c.year;
    EXPECT_EQ(got_time, c.time) << c.year;
  }
  dos_close(in);
}

TEST(Win32Files, CriticalErrorGuardFailsTheCallAndRestoresTheMode) {
  // Starts from a mode without the flag, so that finding it set below can only be the guard's
  // doing. The mode belongs to the whole process, so the old one is put back at the end.
  const UINT before = ::SetErrorMode(0);
  {
    CriticalErrorGuard guard;
    EXPECT_NE(::GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  }
  EXPECT_EQ(::GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  ::SetErrorMode(before);
}

}  // namespace

namespace {

TEST(Win32Paths, TheRootOfEachFormIsSkippedBeforeFoldersAreMade) {
  struct Case {
    const char* path;
    std::size_t root;
    const char* why;
  };
  // The root counts bytes up to and including the separator after it: "\\server\share\" is 2 + 6 +
  // 1 + 5 + 1 = 15, and 14 when nothing follows the share. The prefix "\\?\" adds 4, and
  // "\\?\UNC\" takes 8 in place of the first two.
  const Case cases[] = {
      {"NEWS\\A.TXT", 0, "relative to the current folder"},
      {"D:\\MAIL\\A.TXT", 3, "a drive's root"},
      {"D:MAIL\\A.TXT", 2, "drive D:'s current folder"},
      {"\\MAIL\\A.TXT", 1, "the root of the current drive"},
      {"/MAIL/A.TXT", 1, "the same with a slash"},
      {"\\\\server\\share\\new\\A.TXT", 15, "server and share of a UNC name"},
      {"//server/share/new", 15, "a UNC name with slashes"},
      {"\\\\?\\Z:\\MAIL\\A.TXT", 7, "a long path on a drive"},
      {"\\\\?\\UNC\\server\\share\\new", 21, "a long path on a share"},
      {"\\\\server\\share", 14, "a share alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(dos_root_length(c.path), c.root) << c.path;
  }
}

// Windows counts a path's characters, not its CP932 bytes: 135 characters are 264 bytes.
TEST(Win32Paths, LongPathsTakeTheLongForm) {
  ScratchDir dir;
  std::string path = dir.at("");
  // Three names of 120 characters take the path past MAX_PATH, 260, while each name stays under
  // the 255 a single one may have. Each level is made in turn, as CreateDirectoryW makes only the
  // last folder of a path.
  for (int level = 0; level < 3; ++level) {
    path += std::string(120, static_cast<char>('a' + level));
    ASSERT_TRUE(dos_make_directory(path.c_str())) << path.size();
    path += "\\";
  }
  path += "NEWS";
  std::wstring wide;
  ASSERT_TRUE(wide_path(path, wide));
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(wide.rfind(L"\\\\?\\", 0), 0u);
  ASSERT_TRUE(dos_make_directory(path.c_str()));
  EXPECT_TRUE(dos_exists(path.c_str()));
  // Even the long form ends at about 32767 characters, so this name has no usable spelling and
  // wide_path must refuse it.
  const std::string too_long = dir.at(std::string(33000, 'x'));
  EXPECT_FALSE(wide_path(too_long, wide));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// Texts of the command line that CP932 cannot hold: their DOS text has '?' where a character
// was, and a path with those '?' where they stood reaches the file system as it came.
TEST(Win32Paths, CharactersThatCp932LacksAreGivenBack) {
  note_wide_text(L"C:\\Users\\Jos\u00e9\\INBOX.TXT");
  note_wide_text(L"/oD:\\J\u00fcrgen\\sorted");
  note_wide_text(L"--config=caf\u00e9.ini");
  note_wide_text(L"\u00f1.TXT");
  note_wide_text(L"\u65e5\U0001F600\u672c\u00e8.TXT");  // a Shift-JIS character between
  struct Case {
    std::string dos;
    std::wstring wide;
    const char* why;
  };
  const Case cases[] = {
      {"C:\\Users\\Jos?\\INBOX.000", L"C:\\Users\\Jos\u00e9\\INBOX.000", "beside the input"},
      {"Jos?\\A.TXT", L"Jos\u00e9\\A.TXT", "the folder's name anywhere"},
      {"D:\\J?rgen\\sorted\\NEWS\\A.TXT", L"D:\\J\u00fcrgen\\sorted\\NEWS\\A.TXT",
       "under the /o folder, the option left out"},
      {"caf?.ini", L"caf\u00e9.ini", "behind --config="},
      {"caf?.000", L"caf\u00e9.000", "renamed"},
      {"?.TXT", L"\u00f1.TXT", "the name that is most alike: its whole front"},
      {"\x93\xfa??\x96\x7b?.000", L"\u65e5\U0001F600\u672c\u00e8.000", "beyond the first plane, behind a Shift-JIS character"},
      {"A?B", L"A?B", "a '?' where none stood stays: no file holds it"},
      {"\\\\?\\C:\\Users\\Jos?\\A.TXT", L"\\\\?\\C:\\Users\\Jos\u00e9\\A.TXT", "a long path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::wstring wide;
    ASSERT_TRUE(wide_path(c.dos, wide)) << c.dos;
    EXPECT_EQ(wide, c.wide) << c.dos;
  }
}

}  // namespace

namespace {

// The reasons of Windows errors in Windows' own words, in Japanese, where the errno says less.
TEST(Win32Reasons, TheWindowsErrorBehindTheErrnoIsTold) {
  struct Case {
    DWORD error;
    Msg text;
    const char* why;
  };
  // Four of these errors share EACCES, and ERROR_NOT_READY falls to the default EIO, so the errno
  // alone could not tell their texts apart.
  const Case cases[] = {
      {ERROR_SHARING_VIOLATION, Msg::windows_in_use, "a file another program holds"},
      {ERROR_LOCK_VIOLATION, Msg::windows_locked, "a range another program locked"},
      {ERROR_WRITE_PROTECT, Msg::windows_write_protected, "a write-protected disk"},
      {ERROR_NOT_READY, Msg::windows_not_ready, "an empty card reader"},
      {ERROR_ACCESS_DENIED, Msg::windows_access_denied, "no right to the file"},
      {ERROR_FILE_NOT_FOUND, Msg::windows_not_found, "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    set_errno_from(c.error);
    EXPECT_EQ(system_failure_text(errno), message_format(c.text));
  }
  set_errno_from(ERROR_SHARING_VIOLATION);
  const FailureReason reason = failure_reason(errno);
  EXPECT_EQ(reason.message, Msg::reason_system) << "not the errno's \"access denied\"";
  EXPECT_EQ(reason.system_text, message_format(Msg::windows_in_use));
  // The thread's last error is still the sharing violation, but the remembered errno is EACCES, so
  // win32_error_behind finds no match and returns 0. The text then has to come from ENOSPC itself.
  errno = ENOSPC;  // set by other code: the Windows error is no longer behind it
  EXPECT_EQ(system_failure_text(errno), message_format(Msg::windows_disk_full));
}

}  // namespace
