#include "driver/run_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "config/run_settings.h"
#include "driver/exit_status.h"
#include "platform/work_memory.h"
#include "support/scratch_dir.h"
#include "text/report.h"

namespace {

TEST(ExtensionStart, IsSoughtInTheFileNameAlone) {
  struct Case {
    const char* path;
    std::size_t start;
    const char* why;
  };
  const Case cases[] = {
      {"INBOX.TXT", 5, "the last dot"},
      {"A.B.TXT", 3, "of several, the last"},
      {"INBOX", 5, "no extension"},
      {"./inbox", 7, "a dot in the directory part is no extension"},
      {"/home/me/.local/bin/mailsift", 28, "nor in a directory name"},
      {"D:\\MAIL.D\\INBOX", 15, "backslashes separate too"},
      {".hidden", 7, "a leading dot hides a name"},
      {"\x83\x2E" "TXT", 1, "0x2E behind a lead byte is a full stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(extension_start(c.path), c.start);
  }
}

TEST(LocateIniFile, PrefersTheCurrentDirectory) {
  ScratchDir dir;
  write_file(dir.at("here.INI"), "");
  ::mkdir(dir.at("bin").c_str(), 0777);
  write_file(dir.at("bin/here.INI"), "");
  write_file(dir.at("bin/there.INI"), "");
  CurrentDirectory in(dir.path);
  std::array<char, kPathRoom> path{};
  ASSERT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/here").c_str()), 0);
  EXPECT_STREQ(path.data(), "here.INI");
  ASSERT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/there.EXE").c_str()), 0);
  EXPECT_EQ(std::string(path.data()), dir.path + "/bin/there.INI");
  EXPECT_EQ(locate_ini_file(path, ".INI", (dir.path + "/bin/nowhere").c_str()), -1);
}

TEST(RunMailsift, EndsWith255WithoutWorkMemory) {
  ScratchDir dir;
  CurrentDirectory in(dir.path);
  work_memory_fail_after(0);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const int status = run_mailsift({"/nowhere/mailsift", "INBOX.TXT"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  work_memory_fail_after(-1);
  EXPECT_EQ(status, kExitNoMemory);
  EXPECT_EQ(err, message_format(Msg::work_memory_failed));
  EXPECT_EQ(out.substr(out.find('\n') + 1), "mailsift v1.01.1 (c) 2026 the mailsift developers\n");
}

TEST(RenameProcessedInput, LeavesTheFileWhenEveryNumberIsTaken) {
  ScratchDir dir;
  CurrentDirectory in(dir.path);
  write_file("INBOX.TXT", "mail");
  for (int i = 0; i <= 999; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "INBOX.%03d", i);
    write_file(name, "");
  }
  rename_processed_input("INBOX.TXT");
  EXPECT_EQ(read_file("INBOX.TXT"), "mail");
  EXPECT_FALSE(exists("INBOX.1000"));
  ::unlink("INBOX.500");
  rename_processed_input("INBOX.TXT");
  EXPECT_FALSE(exists("INBOX.TXT"));
  EXPECT_EQ(read_file("INBOX.500"), "mail");
}

}  // namespace
