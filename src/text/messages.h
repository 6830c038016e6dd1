// Every text the tool prints, as readable UTF-8. The build converts the string literals of this
// file to CP932 (tools/cp932_literals.py), and the code includes only the converted copy, so the
// binary speaks Shift-JIS as its users' terminals and scripts expect.
//
// X(name, format): the format is a printf format; its arguments are given where it is printed.
#pragma once

#define MAILSIFT_MESSAGES(X)                                                                     \
  X(banner_title, "受信メールファイル切り分けツール for QUORVEN\n")                              \
  X(banner_version, "%s v%s (c) 2026 the mailsift developers\n")                                 \
  X(usage_line, "[Usage] %s [/option] File [File] [...]\n")                                      \
  X(usage_option, "(option) /oDir: Dir is directory for output\n")                               \
  X(work_memory_failed, "ワークメモリ確保に失敗しました\n")                                      \
  X(invalid_option, "無効なオプションです: %s\n")                                                \
  X(output_dir_missing, "出力ディレクトリを指定して下さい: %s\n")                                \
  X(no_input_files, "処理ファイルを指定して下さい\n")                                            \
  X(ini_not_found, "INIファイルが見つかりません！\n")                                            \
  X(ini_open_failed, "INIファイルがオープン出来ません！\n")                                      \
  X(delimiter_invalid, "'DLMT' の設定が無効！:%s")                                               \
  X(timestamp_copy_invalid, "TIMESTAMP_COPY の設定が無効です: %s\n")                             \
  X(rename_invalid, "RENAME の設定が無効です: %s\n")                                             \
  X(decode_headers_invalid, "DECODE_HEADERS の設定が無効です: %s\n")                             \
  X(cut_header_order, "除外ヘッダの後に出力ヘッダは指定できません: %s\n")                        \
  X(cut_header_memory, "CUTHEADER 格納用のワークメモリ確保に失敗しました\n")                     \
  X(too_many_patterns, "パターン設定数が多過ぎます\n")                                           \
  X(pattern_memory, "パターン格納用ワークメモリ確保に失敗しました\n")                            \
  X(delimiter_missing, "受信メール区切り文字 'DLMT' の設定がありません\n")                       \
  X(no_patterns, "切り出しパターン文字列が設定されていません\n")                                 \
  X(setting_too_long, "設定値が長過ぎます: %s\n")                                                \
  X(mailbox_open_failed, "ファイルがオープンできません！:%s\n")                                  \
  X(mailbox_read_failed, "ファイルが読み込めません！:%s\n")                                      \
  X(processing, "%s 処理中...\n")                                                                \
  X(date_unreadable, "年月の情報取得に失敗しました: %s")                                         \
  X(destination_open_failed, "%s がオープンできません\n")                                        \
  X(destination_write_failed, "%s に書き込めません\n")                                           \
  X(destination_is_input, "%s は入力ファイルと同じです\n")                                       \
  /* (%s holds a partial mail behind its first %lld bytes) */                                    \
  X(partial_mail_left, "%s の先頭 %lld バイトより後ろに書きかけのメールが残っています\n")         \
  /* (stopped by signal %d: %s is done up to its first %lld bytes) */                            \
  X(run_stopped, "シグナル %d で中断しました: %s は先頭 %lld バイトまで処理済みです\n")           \
  X(permission_denied, "%s: Permission denied\n")                                                \
  X(written_to, "-> %s\n")                                                                       \
  X(macro_yy_failed, "%%yy マクロが展開できません\n")                                            \
  X(macro_y_failed, "%%y マクロが展開できません\n")                                              \
  X(macro_m_failed, "%%m マクロが展開できません\n")                                              \
  /* cannot rename %s: the system's reason */                                                    \
  X(rename_refused, "%s の名前を変更できません: %s\n")                                           \
  /* cannot rename %s: numbers 000 to 999 are all taken */                                       \
  X(rename_numbers_taken, "%s の名前を変更できません: 番号 000 から 999 がすべて使われています\n") \
  /* %s now names a file other than the one read: not renamed */                                 \
  X(rename_not_the_file_read, "%s は読み込んだファイルではなくなったため名前を変更しません\n")   \
  /* %s: what follows the Ctrl-Z at offset %lld was not read */                                  \
  X(ctrl_z_inside, "%s: オフセット %lld の Ctrl-Z より後ろは読み込まれていません\n")             \
  /* an entry of MAILSIFT_DRIVES that is not letter=/directory */                               \
  X(drive_entry_invalid, "MAILSIFT_DRIVES の指定が無効です: %s\n")                              \
  /* line %d of the INI file holds a character that Shift-JIS lacks */                           \
  X(ini_char_not_in_cp932, "INIファイルの %d 行目に Shift-JIS にない文字があります: %s\n")
