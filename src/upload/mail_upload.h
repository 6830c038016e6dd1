// --upload: each destination file (given, or found below a directory as --export finds them)
// into a folder of an IMAP account, its mails as --export makes them standard, each APPENDed
// seen and dated by its Date: line; exactly once across stops, by a journal per account and
// folder and by asking the server about the mails that were in flight. --verify --upload asks
// the server, by size and identity (Message-ID, else date, sender and subject), whether every
// mail is in its folder once.
#pragma once

#include <span>
#include <string>

#include "upload/imap_url.h"

struct UploadRun {
  ImapUrl url;
  int delimiter = 0;          // the delimiter line's byte
  bool dry_run = false;       // the folders and counts, nothing sent
  bool verify = false;        // ask the server, send nothing
  std::string password_file;  // DOS form; empty: ~/.netrc, else the terminal
  std::string ca_file;        // DOS form; empty: the system's trust store alone
  std::string token_command;  // prints an OAuth 2 access token (XOAUTH2); empty: a password
};

enum class UploadOutcome {
  done,        // every mail is in its folder (verify: was found there)
  refused,     // the URL's account refused us before anything was sent (sign-in, TLS, password)
  failed,      // an input or a folder failed, or the connection could not be kept: run again
  missing,     // verify: a mail is missing from its folder
  stopped,     // a signal asked the run to stop
};

[[nodiscard]] UploadOutcome upload_inputs(const UploadRun& run, std::span<const std::string> inputs);
