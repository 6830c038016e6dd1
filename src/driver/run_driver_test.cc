#include "driver/run_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/work_memory.h"
#include "support/scratch_dir.h"
#include "text/report.h"

namespace {

TEST(LocateIniFile, PrefersTheCurrentDirectory) {
  ScratchDir dir;
  write_file(dir.at("here.INI"), "");
  ::mkdir(dir.at("bin").c_str(), 0777);
  // The same name in both places: only the order of the search decides which one is found.
  write_file(dir.at("bin/here.INI"), "");
  write_file(dir.at("bin/there.INI"), "");
  CurrentDirectory in(dir.path);
  std::array<char, kPathRoom> path{};
  ASSERT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/here").c_str()), 0);
  EXPECT_STREQ(path.data(), "here.INI");
  // No there.INI lies in the current directory, so the search moves on to the executable's. The
  // extension .EXE is replaced, not added to.
  ASSERT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/there.EXE").c_str()), 0);
  EXPECT_EQ(std::string(path.data()), dir.path + "/bin/there.INI");
  // The configuration directories are searched too, under the environment as it stands, so this
  // expects no nowhere.INI in them.
  EXPECT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/nowhere").c_str()), -1);
}

// The environment variable set for the test's time, and put back as it was.
struct ScopedEnv {
  // A value of nullptr removes the variable for the scope, which differs from setting it to an
  // empty string.
  ScopedEnv(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    had = old != nullptr;
    // Copied at once, because the text getenv points to may change with the setenv or unsetenv
    // below.
    if (had) before = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had) {
      ::setenv(name, before.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Kept as a pointer and used again by the destructor, so the name must outlive this object; a
  // string literal does.
  const char* name;
  // Tells a variable that was unset from one that was empty: the first is removed again, the
  // second set back to "".
  bool had = false;
  std::string before;
};

// Behind the current directory and the executable's, where an installed mailsift (/usr/bin)
// finds no settings: the user's configuration directory, then the machine's.
TEST(IniCandidates, TheUsersAndTheMachinesConfigurationComeLast) {
  struct Case {
    const char* xdg_config_home;  // nullptr: unset
    const char* home;
    const char* executable;
    // Compared as a whole list, so a changed order or an extra path fails as well.
    std::vector<std::string> candidates;
    const char* why;
  };
  // The file name follows the executable, but the directory under /etc stays mailsift:
  // /opt/sift.bin gives /etc/mailsift/sift.INI.
  const Case cases[] = {
      {"/cfg", "/home/u", "/usr/bin/mailsift",
       {"mailsift.INI", "/usr/bin/mailsift.INI", "/cfg/mailsift/mailsift.INI",
        "/etc/mailsift/mailsift.INI"},
       "XDG_CONFIG_HOME set"},
      {nullptr, "/home/u", "/usr/bin/mailsift",
       {"mailsift.INI", "/usr/bin/mailsift.INI", "/home/u/.config/mailsift/mailsift.INI",
        "/etc/mailsift/mailsift.INI"},
       "unset: ~/.config"},
      {"cfg", "/home/u", "/usr/bin/mailsift",
       {"mailsift.INI", "/usr/bin/mailsift.INI", "/home/u/.config/mailsift/mailsift.INI",
        "/etc/mailsift/mailsift.INI"},
       "a relative one is ignored, as the XDG rules say"},
      {nullptr, nullptr, "/opt/sift.bin",
       {"sift.INI", "/opt/sift.INI", "/etc/mailsift/sift.INI"},
       "no home: the machine's alone; the name is the executable's"},
      {nullptr, nullptr, "mailsift", {"mailsift.INI", "/etc/mailsift/mailsift.INI"},
       "an executable without a directory has none beside it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(ini_candidates(".INI", c.executable), c.candidates);
  }
}

TEST(LocateIniFile, FindsTheUsersConfigurationInAnyCase) {
  ScratchDir dir;
  ::mkdir(dir.at("config").c_str(), 0777);
  ::mkdir(dir.at("config/mailsift").c_str(), 0777);
  write_file(dir.at("config/mailsift/MAILSIFT.ini"), "");
  ::mkdir(dir.at("work").c_str(), 0777);
  // The work directory is empty and no bin directory was made, so the first two candidates fail
  // and the user's configuration is reached.
  CurrentDirectory in(dir.at("work"));
  // setenv copies the value, so the string need not outlive this statement.
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.at("config").c_str());
  std::array<char, kPathRoom> path{};
  ASSERT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/mailsift").c_str()), 0);
  EXPECT_EQ(std::string(path.data()), dir.path + "/config/mailsift/mailsift.INI")
      << "the name as looked for; opening it finds MAILSIFT.ini";
}

TEST(RunMailsift, EndsWith255WithoutWorkMemory) {
  ScratchDir dir;
  CurrentDirectory in(dir.path);
  work_memory_fail_after(0);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Neither an INI file nor INBOX.TXT exists here, yet standard error must hold the memory message
  // alone: the run has to stop before it misses either.
  const int status = run_mailsift({"/nowhere/mailsift", "INBOX.TXT"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Reset before the checks, since the setting would otherwise carry over into later tests.
  work_memory_fail_after(-1);
  EXPECT_EQ(status, kExitNoMemory);
  EXPECT_EQ(err, message_format(Msg::work_memory_failed));
  // Cuts off the title line; the rest must equal the version line exactly, so output after the
  // banner fails too.
  EXPECT_EQ(out.substr(out.find('\n') + 1), "mailsift v1.01.1 (c) 2026 the mailsift developers\n");
}

// The identity of the file as a reading of it sees it.
DosFileId read_identity(const char* path) {
  DosReader file;
  // The ASSERT macros need a function returning void, so a failed open is only recorded here and
  // the lines below still run.
  EXPECT_TRUE(dos_open_read(file, path));
  // Taken from the open file rather than its path, so it still means that file after the name has
  // passed to another.
  const DosFileId id = dos_file_id(file);
  dos_close(file);
  return id;
}

struct Renamed {
  int result;
  std::string error;
};

Renamed rename_input(const char* path, const DosFileId& read) {
  ::testing::internal::CaptureStderr();
  // The call must finish before the capture is fetched; fetching also ends the capture, which lets
  // the next call start its own.
  const int result = rename_processed_input(path, read);
  return {result, ::testing::internal::GetCapturedStderr()};
}

// Builds the expected text from the program's own format, so a reworded message does not break the
// tests. The format must take exactly one string argument.
std::string message(Msg id, const char* argument) {
  std::array<char, 512> text{};
  std::snprintf(text.data(), text.size(), message_format(id), argument);
  return text.data();
}

TEST(RenameProcessedInput, SaysSoAndLeavesTheFileWhenEveryNumberIsTaken) {
  ScratchDir dir;
  CurrentDirectory in(dir.path);
  write_file("INBOX.TXT", "mail");
  // Fills all 1000 names, INBOX.000 to INBOX.999, so that no candidate is left.
  for (int i = 0; i <= 999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "INBOX.%03d", i);
    write_file(name, "");
  }
  const DosFileId read = read_identity("INBOX.TXT");
  const Renamed full = rename_input("INBOX.TXT", read);
  EXPECT_EQ(full.result, -1);
  EXPECT_EQ(full.error, message(Msg::rename_numbers_taken, "INBOX.TXT"));
  EXPECT_EQ(read_file("INBOX.TXT"), "mail");
  // The counter must not run on into a fourth digit.
  EXPECT_FALSE(exists("INBOX.1000"));
  ::unlink("INBOX.500");
  // The identity from before still holds, as the refused rename left the file alone. The one gap,
  // 500, must be found amid taken numbers.
  const Renamed freed = rename_input("INBOX.TXT", read);
  EXPECT_EQ(freed.result, 0);
  EXPECT_EQ(freed.error, "");
  EXPECT_FALSE(exists("INBOX.TXT"));
  EXPECT_EQ(read_file("INBOX.500"), "mail");
}

TEST(RenameProcessedInput, TheNewNameKeepsTheCaseFoundOnDisk) {
  struct Case {
    const char* on_disk;
    const char* typed;
    const char* renamed;
    const char* why;
  };
  const Case cases[] = {
      {"INBOX.TXT", "inbox.txt", "INBOX.000", "typed in lower case"},
      {"Inbox.Txt", "INBOX.TXT", "Inbox.000", "mixed case on disk"},
      {"box/Mail", "box/mail", "box/Mail.000", "a name without extension, in a directory"},
      {"box/Mail", "BOX\\MAIL", "box/Mail.000", "the directory found in any case too"},
      {"inbox.txt", "inbox.txt", "inbox.000", "as typed when it is so on disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    CurrentDirectory in(dir.path);
    // Every row reuses the same relative names in a new directory, so what was remembered of the
    // previous one must go first.
    forget_host_directories();
    ::mkdir("box", 0777);
    write_file(c.on_disk, "mail");
    // The typed spelling serves both the reading and the rename; only the result shows the
    // spelling on disk.
    const Renamed renamed = rename_input(c.typed, read_identity(c.typed));
    EXPECT_EQ(renamed.result, 0) << renamed.error;
    EXPECT_EQ(read_file(c.renamed), "mail");
    EXPECT_FALSE(exists(c.on_disk));
  }
  forget_host_directories();
}

TEST(RenameProcessedInput, OnlyTheFileThatWasRead) {
  ScratchDir dir;
  CurrentDirectory in(dir.path);
  write_file("INBOX.TXT", "read");
  const DosFileId read = read_identity("INBOX.TXT");
  // Moved away instead of deleted: while the old file exists, the system cannot give its identity
  // to the new INBOX.TXT.
  ASSERT_EQ(::rename("INBOX.TXT", "AWAY.TXT"), 0);
  write_file("INBOX.TXT", "new mail");
  const Renamed replaced = rename_input("INBOX.TXT", read);
  EXPECT_EQ(replaced.result, -1);
  EXPECT_EQ(replaced.error, message(Msg::rename_not_the_file_read, "INBOX.TXT"));
  EXPECT_EQ(read_file("INBOX.TXT"), "new mail");
  EXPECT_FALSE(exists("INBOX.000"));
  ASSERT_EQ(::unlink("INBOX.TXT"), 0);
  // A name that leads nowhere gets the same message as one that leads to another file.
  const Renamed gone = rename_input("INBOX.TXT", read);
  EXPECT_EQ(gone.result, -1);
  EXPECT_EQ(gone.error, message(Msg::rename_not_the_file_read, "INBOX.TXT"));
  // A hard link makes INBOX.TXT the file that was read once more, which shows that the identity
  // counts and not the history of the name.
  ASSERT_EQ(::link("AWAY.TXT", "INBOX.TXT"), 0);
  EXPECT_EQ(rename_input("INBOX.TXT", read).result, 0) << "another name of the same file is it";
  EXPECT_EQ(read_file("INBOX.000"), "read");
}

TEST(IsOption, ASlashBeginsAnOptionUnlessItsFirstNameIsInTheRoot) {
  struct Case {
    const char* arg;
    bool option;
    const char* why;
  };
  // The rows depend on the host's root directory: /tmp must exist there, and names such as /x or
  // /o must not. Only the first name is looked up, so a missing file under /tmp is still a path.
  const Case cases[] = {
      {"/oOUT", true, "the option with a directory"},
      {"/o.", true, "the option without output directory"},
      {"/o/srv/mail", true, "an absolute directory behind the option"},
      {"-o/tmp", true, "a dash is always an option"},
      {"/x", true, "an invalid option is still one"},
      {"/", true, "a slash alone"},
      {"/tmp/mailsift-no-such-file.txt", false, "a missing file under a directory of the root"},
      {"/tmp", false, "a directory of the root itself"},
      {"/TMP/x", false, "found in any case, as opening it would"},
      {"INBOX.TXT", false, "a plain name"},
      {"", false, "an empty argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_option(c.arg), c.option) << c.arg;
  }
}

}  // namespace
