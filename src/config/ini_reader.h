// The INI file: one setting or pattern a line. Each line is tested against these kinds in this
// order, and the first that fits decides:
//   ";" "#" or an empty line  comment
//   DLMT...                   the delimiter character, literal or "$hex"
//   OUTDIR...                 the output directory
//   TIMESTAMP_COPY...         destinations take the mailbox file's time (0 or 1)
//   RENAME...                 processed mailbox files get NAME.000 ... (0 or 1)
//   CUTHEADER... (any case)   a header-line prefix to copy, or with "!" to drop (up to 30)
//   two commas or more        a pattern header,search,destination
//   anything else             ignored
// The key is the start of the line and the value begins right behind it; blanks and "=" in front
// of a value are passed over. The first bad line ends the reading with one message.
// The system's text is Shift-JIS (CP932). A file that begins with a UTF-8 byte-order mark, or
// that is UTF-8 throughout and holds a character of three bytes or more, is taken as UTF-8 and
// each line turned into CP932 before it is read (a character CP932 lacks is a bad line); every
// other file is read as CP932.
#pragma once

struct DosReader;
struct TextLine;

// A comment line, by the first kind above: empty, or beginning with ";" or "#".
[[nodiscard]] bool ini_is_comment(const TextLine& line);

// A blank of a configuration line (space, tab, CR, LF, vertical tab, form feed).
[[nodiscard]] bool ini_is_blank(char c);

// The value behind a key: the text behind it with the blanks and "=" at its start passed over.
[[nodiscard]] const char* ini_value_behind(const char* text);

// Reads the whole file into run_settings and the pattern table. 0 when a delimiter is set and at
// least one pattern stored; -1 after one message on standard error.
[[nodiscard]] int parse_ini(DosReader& file);

// Sets run_settings.delimiter from the text behind "DLMT", or leaves it when nothing is given.
void parse_delimiter_value(const char* value);

// Whether the file is written in UTF-8: it begins with a byte-order mark, or it is UTF-8
// throughout and holds a character of three bytes or more (as every Japanese one is); its lines
// are then read in their CP932 form. The file is positioned at its start again.
[[nodiscard]] bool ini_is_utf8(DosReader& file);

// Whether the file begins with a UTF-16 byte order mark, as Notepad's "Unicode" writes it: no
// encoding that this system reads. The file is positioned at its start again.
[[nodiscard]] bool ini_is_utf16(DosReader& file);

// The kind of a configuration line (without its line end, not a comment), by the order above.
enum class IniLineKind {
  delimiter,
  output_dir,
  timestamp_copy,
  rename,
  decode_headers,
  cut_header,
  pattern,
  other,
};
[[nodiscard]] IniLineKind ini_line_kind(const char* line);

// From now on the messages of parse_ini stand behind the path and the line's number, as the
// findings of a check do, each on a line of its own; nullptr goes back to the plain messages.
void ini_report_places(const char* path);

// Releases the cut-header texts and leaves the list empty.
void free_cut_headers();
