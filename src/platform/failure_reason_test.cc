#include "platform/failure_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(FailureReason, TheCommonOnesInTheSystemsWordsTheRestInTheOperatingSystems) {
  struct Case {
    int error;
    Msg message;
    const char* why;
  };
  const Case cases[] = {
      {EACCES, Msg::reason_access_denied, "no permission"},
      {EPERM, Msg::reason_access_denied, "not permitted: the same to a user"},
      {EROFS, Msg::reason_read_only_file_system, "a read-only mount"},
      {ENAMETOOLONG, Msg::reason_name_too_long, "a name longer than the file system allows"},
      {EMFILE, Msg::reason_no_descriptors, "the process has no descriptor left"},
      {ENFILE, Msg::reason_no_descriptors, "nor the system"},
      {ENOENT, Msg::reason_not_found, "a directory of the path is missing"},
      {ENOTDIR, Msg::reason_not_a_directory, "a file in the way of a directory"},
      {EISDIR, Msg::reason_is_a_directory, "a directory where a file should be"},
      {ENOSPC, Msg::reason_no_space, "a full disk"},
      {EINVAL, Msg::reason_not_a_mail_file, "the writer's word for a FIFO or a socket"},
      {EEXIST, Msg::reason_exists, "a link to nothing where the file would be made"},
      {ELOOP, Msg::reason_too_many_links, "links in a circle"},
      {ENODEV, Msg::reason_a_device, "a device where a file should be read (CON on Windows)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const FailureReason reason = failure_reason(c.error);
    EXPECT_EQ(reason.message, c.message);
    EXPECT_EQ(reason.system_text, "");
  }
  const FailureReason other = failure_reason(EIO);
  EXPECT_EQ(other.message, Msg::reason_system);
  EXPECT_EQ(other.system_text, system_failure_text(EIO));
  EXPECT_FALSE(other.system_text.empty());
}

TEST(FailureReason, GoesOnALineOfItsOwnBehindTheName) {
  ::testing::internal::CaptureStderr();
  print_failure_reason("OUT\\A.TXT", EIO);
  const std::string line = ::testing::internal::GetCapturedStderr();
  // The whole line is compared, indent, colon and newline included, so a change to the format of
  // reason_system shows here.
  EXPECT_EQ(line, "  OUT\\A.TXT: " + system_failure_text(EIO) + "\n");
}

}  // namespace
