/*
 * Gives a test a directory of its own under the system's temporary directory, and whole-file
 * helpers that keep bytes as they are. Setting up throws on failure, while the destructors ignore
 * errors so that cleaning up does not throw.
 */
#include "support/scratch_dir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // create_directory fails on a name that exists: a name found free is ours.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(now));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "mailsift-test-" + std::to_string(random() % 1'000'000'000);
    path = (fs::temp_directory_path() / name).string();
    std::error_code taken;
    // False means either a taken name or an error such as a missing write permission; both lead to
    // another name, and the hundredth failure to the exception.
    if (fs::create_directory(path, taken)) return;
  }
  throw std::runtime_error("no scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests take write bits and attributes away; give them back so that everything can be
  // removed. Links are left alone: they may lead out of the directory.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The iterator does not visit the directory itself, whose entries cannot be removed without
  // write permission on it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, just as an empty file does; exists() tells
// them apart.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool is_directory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // The link itself is looked at, so a link to nothing counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

CurrentDirectory::CurrentDirectory(const std::string& dir)
    : previous(fs::current_path().string()) {
  fs::current_path(dir);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
}
