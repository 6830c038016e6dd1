// The names of the folders an upload puts mails into: a destination file's path below its
// directory argument, under the URL's folder, in the form the server takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The modified UTF-7 of RFC 3501 5.1.3 for a UTF-8 name: printable ASCII as itself ("&" as
// "&-"), every other run of characters as UTF-16 in base64 with "," for "/" between "&" and
// "-". Nothing when the bytes are no UTF-8.
[[nodiscard]] std::optional<std::string> modified_utf7(std::string_view utf8);

// The levels of the folder for a destination file, in UTF-8: those of the URL's folder ("/"
// between them), then the directories between the argument and the file, then the file's name
// without its extension (NAME.000 as NAME-000, as the export names it). The directories and
// the file name are CP932; a level that holds the server's separator has it as "_". Nothing
// when a name is no CP932 text.
[[nodiscard]] std::optional<std::vector<std::string>> folder_levels(
    std::string_view url_folder, const std::vector<std::string>& directories, std::string_view file,
    char separator);

// The levels joined by the server's separator, each in the form the server takes: UTF-8 where
// it accepts it (UTF8=ACCEPT enabled), else modified UTF-7.
[[nodiscard]] std::string server_folder_name(const std::vector<std::string>& levels, char separator,
                                             bool utf8_accepted);
