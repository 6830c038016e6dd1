// A scratch directory for tests that removes itself, whatever the test's outcome, and small
// helpers to put files in it and read them back byte for byte.
#pragma once

#include <string>

struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The host path of a name inside the directory.
  [[nodiscard]] std::string at(const std::string& name) const { return path + "/" + name; }

  std::string path;
};

void write_file(const std::string& path, const std::string& bytes);
[[nodiscard]] std::string read_file(const std::string& path);
[[nodiscard]] bool is_directory(const std::string& path);
[[nodiscard]] bool exists(const std::string& path);

// Runs the body with the current directory set to dir, and goes back after it.
struct CurrentDirectory {
  explicit CurrentDirectory(const std::string& dir);
  ~CurrentDirectory();
  std::string previous;
};
