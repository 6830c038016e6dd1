// A read-only view of the destination tree, as a mail's plan (output/mail_plan.h) asks of it:
// what a name leads to (nothing, a directory, a file, a device, a FIFO; read-only or writable by
// this process; the very input being read), and whether a file's text ends in an open last line.
// A name is looked at as the lookup in any case finds it: "out.txt" answers for "OUT.TXT" when
// only that is there. The plan asks the view about the destination, then about the directories in
// front of it, one by one from the outermost, when the file cannot be made where it is.
//
// The views: the disk as it is (disk_view, below: the platform's file services), the dry run's
// overlay of what it has made so far on top of it (output/mail_preview.h), and --verify's, which
// asks of the disk only what stays true of a destination once the run is over
// (verify/verification.cc). The run asks no view: it opens the destination, and its opening
// answers what the disk's view would foresee, under the lock (output/mail_writer.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos_files.h"

// What a name leads to.
struct DestinationSeen {
  bool exists = false;        // an entry (a link to nothing too, which nothing may write)
  // No entry, and nothing in the way of one: a file may be made under the name when its
  // directory allows it.
  bool missing = false;
  int error = 0;              // neither: why the system refused to look (errno)
  bool directory = false;
  bool takes_mail = false;    // a file or a character device, not a FIFO or a socket
  bool device = false;        // a character device (/dev/null, NUL): what goes in is gone
  bool link = false;          // the name is a symbolic link (to what the rest describes)
  bool read_only = false;     // the owner's write bit is clear
  bool may_write = false;     // this process may write it (a directory: make entries in it)
  bool may_read_write = false;
  bool is_input = false;      // the very file being read
  DosFileId id;               // the file's identity, when it exists and the system gives one
};

struct DestinationView {
  void* context = nullptr;
  // What the name leads to; `input` is the identity of the input being read.
  DestinationSeen (*look)(void* context, const char* path, const DosFileId& input) = nullptr;
  // Whether the text of the file (in front of Ctrl-Z end marks, which the writer takes off before
  // it appends) ends in a line without its line end; asked of a file that `look` found to take a
  // mail.
  bool (*ends_open_line)(void* context, const char* path) = nullptr;
};

// The disk as it is, through the platform's file services.
[[nodiscard]] DestinationView disk_view();
[[nodiscard]] DestinationSeen disk_look(const char* path, const DosFileId& input);
// What an entry of the disk (platform/dos_files.h: dos_probe) is seen as; `error` is the errno
// of its look, for a name the system refused to look at.
[[nodiscard]] DestinationSeen seen_on_disk(const DosEntry& entry, int error, const DosFileId& input);

// The directory part of a DOS path, where a file of that name is made: a root stays whole with
// its separator ("\X", "D:\X", "\\?\D:\X"); "." for a name without a directory, "D:." for "D:X".
[[nodiscard]] std::string directory_of(const std::string& path);
// Where that directory part ends in the path; kNoPosition for a name without a directory.
[[nodiscard]] std::ptrdiff_t directory_part_end(const std::string& path);
