// What taking a piece back does to the file it was written into, decided from what each
// system finds (dos_writer_posix.cc, dos_writer_win32.cc): those look at the file and carry out
// the answer with their own calls; the rule itself is the same everywhere.
#pragma once

#include <cstdint>

// What was found of the file when the piece is taken back.
enum class FileFound {
  ours,         // the very file we wrote, under our lock, still named by its path: size_now holds
  gone,         // no file of ours is there any more (removed, or another file in its place)
  unreachable,  // it could not be opened, looked at or locked: it may still hold the piece
};

struct TakeBackFacts {
  bool is_device = false;        // a character device such as /dev/null: nothing to cut back
  bool created = false;          // the opening made the file, and no other piece is in it
  std::int64_t size_before = 0;  // the file's size (its text's end) before the piece
  std::int64_t written = 0;      // bytes of the piece that reached the file
  std::int64_t end_marks = 0;    // Ctrl-Z end marks the opening cut off behind size_before
  // The file stayed open under our lock since the piece was written; else it was closed (its
  // lock given up) and had to be opened and locked again, so other runs may have appended.
  bool kept_open = false;
  FileFound found = FileFound::ours;
  std::int64_t size_now = 0;     // its size now, when found is `ours`
};

// Whether the file holds nothing of ours to take back (a device, or no byte of the piece written,
// no file made, no end mark taken off): then it is not even looked at again.
[[nodiscard]] bool takes_back_nothing(const TakeBackFacts& facts);

enum class TakeBackAct {
  leave,     // the file is left as it is
  remove,    // the file is ours alone: it goes
  truncate,  // cut to `size`, then `end_marks` Ctrl-Z bytes are written back behind it
};

struct TakeBack {
  TakeBackAct act = TakeBackAct::leave;
  std::int64_t size = 0;  // truncate: the size to cut to
  // What dos_discard answers: left as it is, or when the act fails, the first byte of the part
  // of our piece that stays in the file; -1 when nothing of ours stays (a done act answers -1).
  std::int64_t left = -1;
};

[[nodiscard]] TakeBack decide_take_back(const TakeBackFacts& facts);
