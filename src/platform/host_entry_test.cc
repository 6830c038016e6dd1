/*
 * Checks that dos_arguments() puts the running executable's path in argument 0 and turns the
 * others from UTF-8 into CP932 where it can. The expected path is read from /proc/self/exe, so the
 * test needs Linux.
 */
#include "platform/host_entry.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <array>

#include "platform/dos_path.h"

namespace {

TEST(HostEntry, ArgumentsArriveAsDosText) {
  std::array<char, PATH_MAX> exe{};
  // readlink() writes no terminator: the zero-filled array and the byte held back make exe.data()
  // a C string.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  ASSERT_GT(n, 0);
  std::string typed[] = {"whatever", "\xE5\x8F\x97\xE4\xBF\xA1.TXT", "-o\xE8\xA1\xA8",
                         "caf\xC3\xA9"};
  char* argv[] = {typed[0].data(), typed[1].data(), typed[2].data(), typed[3].data()};
  const std::vector<std::string> args = dos_arguments(4, argv);
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], dos_text_of_host(exe.data())) << "argument 0 is the executable";
  EXPECT_EQ(host_path(args[0]), exe.data()) << "and names it on the host";
  EXPECT_EQ(args[1], "\x8E\xF3\x90\x4D.TXT");
  EXPECT_EQ(args[2], "-o\x95\x5C") << "an option is converted like a name";
  EXPECT_EQ(args[3], "caf\xC3\xA9") << "what CP932 cannot carry stays as typed";
}

}  // namespace
