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
  /* behind the usage, on standard error: where the whole help is */                             \
  X(usage_help_hint, "%s --help で詳しい使い方を表示できます\n")                                 \
  /* Windows, the console window made for this run alone: press a key to close it */             \
  X(press_a_key_to_close, "何かキーを押すとこのウィンドウを閉じます...\n")                       \
  X(work_memory_failed, "ワークメモリ確保に失敗しました\n")                                      \
  X(invalid_option, "無効なオプションです: %s\n")                                                \
  /* an option of this system behind the first file: options go in front */                      \
  X(option_behind_files, "オプションはファイルより前に書いて下さい: %s\n")                       \
  X(output_dir_missing, "出力ディレクトリを指定して下さい: %s\n")                                \
  /* "-o DIR" written with a blank: the directory goes right behind the letter */                \
  X(output_dir_blank_hint, "ディレクトリは空白を入れずにオプションに続けて書きます: %s%s\n")     \
  X(no_input_files, "処理ファイルを指定して下さい\n")                                            \
  X(ini_not_found, "INIファイルが見つかりません！\n")                                            \
  X(ini_open_failed, "INIファイルがオープン出来ません！\n")                                      \
  /* where the INI file was looked for, and how to name one */                                   \
  X(ini_places_looked_at, "探した場所: %s (別のファイルは -c INI で指定できます)\n")             \
  /* an INI file saved as UTF-16 (Notepad's "Unicode") */                                        \
  X(ini_is_utf16, "INIファイルが UTF-16 (Unicode) で保存されています: ANSI (Shift-JIS) か UTF-8 で保存し直して下さい\n") \
  X(delimiter_invalid, "'DLMT' の設定が無効！:%s")                                               \
  /* the forms of DLMT */                                                                        \
  X(delimiter_forms, "DLMT は 1 文字 (DLMT=~) か 16 進 2 桁 (DLMT=$0C) で、01 から FF までの文字を指定します\n") \
  X(timestamp_copy_invalid, "TIMESTAMP_COPY の設定が無効です: %s\n")                             \
  X(rename_invalid, "RENAME の設定が無効です: %s\n")                                             \
  X(decode_headers_invalid, "DECODE_HEADERS の設定が無効です: %s\n")                             \
  X(cut_header_order, "除外ヘッダの後に出力ヘッダは指定できません: %s\n")                        \
  X(cut_header_memory, "CUTHEADER 格納用のワークメモリ確保に失敗しました\n")                     \
  X(too_many_patterns, "パターン設定数が多過ぎます\n")                                           \
  /* how many patterns an INI file holds */                                                      \
  X(pattern_limit, "パターンは %d 個まで指定できます\n")                                         \
  X(pattern_memory, "パターン格納用ワークメモリ確保に失敗しました\n")                            \
  X(delimiter_missing, "受信メール区切り文字 'DLMT' の設定がありません\n")                       \
  X(no_patterns, "切り出しパターン文字列が設定されていません\n")                                 \
  X(setting_too_long, "設定値が長過ぎます: %s\n")                                                \
  /* the limits of a value */                                                                    \
  X(setting_limits, "パターンの各フィールドと CUTHEADER は %d バイト、1 行は %d バイトまでです\n") \
  X(mailbox_open_failed, "ファイルがオープンできません！:%s\n")                                  \
  X(mailbox_read_failed, "ファイルが読み込めません！:%s\n")                                      \
  X(processing, "%s 処理中...\n")                                                                \
  X(date_unreadable, "年月の情報取得に失敗しました: %s")                                         \
  /* where the file stopped: the file, the mail's number and byte offset */                      \
  X(mail_stopped_at, "%s の %d 通目 (オフセット %lld) で止まりました: このファイルの残りは処理されていません\n") \
  X(destination_open_failed, "%s がオープンできません\n")                                        \
  /* behind a message that a file cannot be opened, on a line of its own: the file and why */   \
  X(reason_access_denied, "  %s: アクセスが許可されていません\n")                                \
  X(reason_read_only_file_system, "  %s: 読み取り専用のファイルシステムです\n")                  \
  X(reason_name_too_long, "  %s: 名前が長過ぎます\n")                                            \
  X(reason_no_descriptors, "  %s: 同時に開けるファイルの数が上限に達しています\n")              \
  X(reason_not_found, "  %s: ファイルまたはディレクトリがありません\n")                          \
  X(reason_not_a_directory, "  %s: パスの途中にディレクトリでないものがあります\n")              \
  X(reason_is_a_directory, "  %s: ディレクトリです\n")                                           \
  X(reason_no_space, "  %s: ディスクに空きがありません\n")                                       \
  X(reason_not_a_mail_file, "  %s: メールを入れられる種類のファイルではありません\n")            \
  X(reason_too_many_links, "  %s: シンボリックリンクをたどり切れません\n")                       \
  X(reason_exists, "  %s: 同じ名前のものがすでにあります (行き先のないリンクなど)\n")          \
  X(reason_a_device, "  %s: ファイルではなくデバイスです\n")                                    \
  /* an input whose name led elsewhere once the run held it (another run renamed it) */          \
  X(reason_another_file, "  %s: 開いた後に名前が別のファイルを指すようになりました\n")          \
  /* the same, in the operating system's own words */                                            \
  X(reason_system, "  %s: %s\n")                                                                 \
  /* Windows: behind "%s: Permission denied", the read-only attribute and how to take it off */  \
  X(reason_read_only_attribute, "  %s: 読み取り専用の属性が付いています (attrib -r %s で外せます)\n") \
  /* Windows: the reasons of Windows errors, in the words of Windows' own messages */             \
  X(windows_in_use, "別のプログラムが使用中のため、アクセスできません")                          \
  X(windows_locked, "別のプログラムがファイルの一部をロックしています")                          \
  X(windows_write_protected, "ディスクが書き込み禁止になっています")                              \
  X(windows_not_ready, "デバイスの準備ができていません")                                          \
  X(windows_no_network_path, "ネットワーク パスが見つかりません")                                 \
  X(windows_invalid_name, "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています") \
  X(windows_access_denied, "アクセスが拒否されました")                                            \
  X(windows_not_found, "指定されたファイルが見つかりません")                                      \
  X(windows_exists, "既に存在するファイルを作成することはできません")                            \
  X(windows_disk_full, "ディスクに十分な空き領域がありません")                                    \
  X(windows_name_too_long, "ファイル名または拡張子が長すぎます")                                  \
  X(windows_is_a_folder, "フォルダーです")                                                        \
  X(windows_no_memory, "メモリが足りません")                                                      \
  X(windows_io_error, "入出力エラーが発生しました")                                               \
  X(destination_write_failed, "%s に書き込めません\n")                                           \
  /* the path of %s is longer than the system allows */                                          \
  X(path_too_long, "%s のパスが長過ぎます\n")                                                    \
  X(destination_is_input, "%s は入力ファイルと同じです\n")                                       \
  X(destination_is_run_record, "%s は中断した実行を再開するための記録ファイルです\n")                       \
  /* %s is the ledger of the inputs sorted into the output folder */                             \
  X(destination_is_sorted_ledger, "%s は振り分け済みの入力の記録ファイルです\n")               \
  /* %s is in use by another program, which lets no one else write it */                          \
  X(destination_in_use, "%s は他のプログラムが使用中のため書き込めません\n")                      \
  /* (%s holds a partial mail behind its first %lld bytes) */                                    \
  X(partial_mail_left, "%s の先頭 %lld バイトより後ろに書きかけのメールが残っています\n")         \
  /* (stopped by signal %d: %s is done up to its first %lld bytes) */                            \
  X(run_stopped, "シグナル %d で中断しました: %s は先頭 %lld バイトまで処理済みです\n")           \
  /* %s: sorted whole by the stopped run, and now under the name %s */                        \
  X(resume_already_sorted, "%s は中断した実行で処理済みです (今の名前は %s)\n")                   \
  X(resume_already_sorted_here, "%s は中断した実行で処理済みです\n")                             \
  /* the dry run: a stopped run will be resumed, writing only what its destinations lack */    \
  X(resume_dry_run_record,                                                                   \
    "%s: これらのファイルを処理した実行が中断しています: 実行はその続きから再開し、出力先にまだ" \
    "ないメールだけを書き込みます (ドライランはそれを調べません)\n")                              \
  /* the stopped run named its inputs otherwise (./A.TXT, a.txt, another order) */            \
  X(resume_record_typed_otherwise,                                                           \
    "%s: 中断した実行はこれらのファイルをコマンドラインで別の形で指定していました: この記録から" \
    "再開します\n")                                                                           \
  X(resume_resumed_at, "%s: %lld バイト目から再開しました\n")                                    \
  /* resumed at byte %lld, after cutting a mail that the stop tore off %s at byte %lld */      \
  X(resume_resumed_cut,                                                                      \
    "%s: %lld バイト目から再開しました (途中で切れたメールを %s の %lld バイト目から切り取りました)\n") \
  X(resume_destination_changed,                                                              \
    "%s は中断した実行の後で書き換えられています: そのメールはもう一度追記します\n")             \
  X(resume_input_changed,                                                                    \
    "%s は中断した実行の後で変わっています: そのメールは出力先の内容と一通ずつ照らし合わせます\n") \
  X(resume_settings_changed,                                                                 \
    "%s: 中断した実行の INI ファイルか /o が今と違います: 入力は最初から処理します\n")          \
  X(resume_record_failed,                                                                    \
    "%s を作れません (%s): 中断したときの再実行では、入力を最初から処理することになります\n")  \
  X(resume_record_emptied,                                                                   \
    "%s を削除できません (%s): 後の実行が中断した実行の記録と取り違えないよう、中身を空にしました\n") \
  X(resume_record_stays,                                                                     \
    "%s を削除も空にもできません (%s): 削除して下さい。残っていると、次にこれらのファイルを処理" \
    "する実行が処理済みと見なします\n")                                                        \
  X(resume_sync_failed, "%s: メールをディスクに書き出せなかったため、名前を変更しません\n")      \
  /* %s: its mails are in these destinations already (a finished run sorted it into this     \
     output folder): not sorted again; --again sorts it again */                                  \
  X(ledger_already_sorted, "%s はこの出力先に振り分け済みのため処理しません (もう一度振り分けるには --again を付けます)\n") \
  /* %s is not there: a run sorted it whole into this output folder and renamed it %s */        \
  X(ledger_sorted_renamed, "%s はこの出力先に振り分け済みです (今の名前は %s)\n")                \
  /* the ledger of sorted inputs %s is damaged: moved to %s; no input counts as sorted */         \
  X(ledger_set_aside, "%s が壊れているため %s に移しました: 振り分け済みの入力はないものとして処理します\n") \
  /* dry run: the same, as the run would do it */                                                  \
  X(ledger_set_aside_preview, "%s が壊れています: 実行では %s に移し、振り分け済みの入力はないものとして処理します\n") \
  /* the ledger %s cannot be used (the reason): no input counts as sorted, it is not updated */   \
  X(ledger_unusable, "%s が使えません (%s): 振り分け済みの入力はないものとして処理し、記録は更新しません\n") \
  /* the ledger %s cannot be written (the reason): a later run does not know this run's inputs */ \
  X(ledger_write_failed, "%s に書き込めません (%s): 次の実行ではこの実行の入力が振り分け済みとわかりません\n") \
  /* the same, the run's record kept (the run ends with 2): the same command again finds this  \
     run's inputs sorted in it, and notes them in the ledger */                                   \
  X(ledger_write_failed_record_kept, "%s に書き込めません (%s): この実行の記録を残しました\n")      \
  X(ledger_rerun_hint, "  同じコマンドをもう一度実行すると、振り分け済みの入力をそこに記録します\n") \
  /* what is at the record's name is not a record this run may use: nothing is sorted */       \
  X(resume_record_refused,                                                                   \
    "%s は再開用の記録として使えないため、処理を始めません (確かめて削除してから実行し直して下さい)\n") \
  /* the reasons, one of these on the line behind it */                                      \
  X(reason_record_is_link, "  %s: シンボリックリンクです (リンク先には書き込みません)\n")       \
  X(reason_record_other_names, "  %s: 別の名前 (ハードリンク) も持つファイルです\n")          \
  X(reason_record_not_a_file, "  %s: 通常のファイルではありません\n")                          \
  X(reason_record_not_owned, "  %s: 別のユーザーのファイルです\n")                             \
  /* the file holds no record at all (behind resume_record_refused), or is too large for one */ \
  X(reason_record_garbage, "  %s: 先頭が記録の見出し行ではありません\n")                       \
  X(reason_record_too_large, "  %s: 記録としては大き過ぎます (%lld バイト)\n")                 \
  /* a record cut short in its first line, before any mail was written: begun anew */        \
  X(resume_record_set_aside, "%s は再開用の記録として読めないため、新しい記録を始めます\n")    \
  X(reason_record_cut, "  %s: 先頭の行が途中で切れています (書き始めで止まった記録)\n")       \
  X(permission_denied, "%s: Permission denied\n")                                                \
  /* Windows: the same, in the words of Windows' own message for it */                            \
  X(windows_permission_denied, "%s: %s\n")                                                      \
  /* %s cannot be a destination's name: the reason, one of the five below */                     \
  X(destination_name_refused, "%s は出力先の名前に使えません: %s\n")                             \
  /* AUX is a device name on Windows (the mail would go to the device) */                        \
  X(name_is_a_device, "%s は Windows のデバイス名です (メールはデバイスに送られます)")            \
  /* ':' only behind a drive letter (on NTFS it makes a hidden stream) */                         \
  X(name_with_a_colon, "%s の ':' はドライブ名の後にしか使えません (NTFS では見えないストリームになります)") \
  /* Windows drops a trailing dot or blank: A. and A are one file there */                        \
  X(name_with_a_trailing_dot, "Windows は名前の末尾の '.' と空白を落とします ('%s' と '%s' は同じファイルです)") \
  /* '..' only as a leading directory (Windows and Linux would go to different places) */       \
  X(name_with_a_dot_folder, "'%s' は出力先の先頭のディレクトリとしてしか使えません (Windows と Linux で行き先が変わります)") \
  /* the character cannot be in a file name on Windows */                                         \
  X(name_with_a_character, "'%s' は Windows のファイル名に使えません")                            \
  /* the progress line: FILE  done / size  N mails  rate/s  time left */                          \
  X(progress_status, "%s  %s / %s  %lld 通  %s/s  残り %s")                                        \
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
  X(ini_char_not_in_cp932, "INIファイルの %d 行目に Shift-JIS にない文字があります: %s\n") \
  /* The help behind the usage line (program_name for each form): options, exit statuses. */   \
  X(help_text,                                                                                   \
    "        %s --check [-c FILE]\n"                                                             \
    "        %s --export FORMAT [-n] [-c FILE] [-oDir] File|Dir [...]\n"                          \
    "        %s --verify [-v] [-c FILE] [/oDir] File [File] [...]\n"                             \
    "        %s --upload URL [-n] [--verify] [-c FILE] File|Dir [...]\n"                        \
    "Options stand in front of the files, in any order; -- ends them.\n"                         \
    "  /oDir, -oDir       write the destinations under Dir (/o. for none)\n"                     \
    "  -n, --dry-run      show what a run would do, and change nothing\n"                        \
    "  -v, --explain      say why each mail goes where it goes; end with a summary\n"            \
    "  -q, --quiet        leave out the -> lines; on a terminal, one progress line instead\n"  \
    "      --again        sort files that the output folder's ledger knows as sorted there\n"  \
    "  -c, --config FILE  read FILE instead of the INI file that is looked for\n"                \
    "      --check        report the INI file's errors and doubtful lines\n"                     \
    "      --export FORMAT  write each mailbox as mail clients read it, mails made standard:\n"  \
    "                     mbox (NAME.mbox), maildir (NAME/) or eml (NAME/NNNNN DATE SUBJECT.eml)\n" \
    "      --verify       check that the destinations hold every mail of the files whole,\n"     \
    "                     as this INI file sorts them; change nothing (-v: every mail)\n"       \
    "      --upload URL   put each file's mails, made standard, into a folder of an IMAP\n"      \
    "                     account: imaps://USER@HOST[:PORT][/FOLDER], imap://... (STARTTLS);\n" \
    "                     with --verify, check that the folders hold every mail once\n"         \
    "      --password-file FILE  the account's password (a file its owner alone may read)\n"   \
    "      --ca-file FILE trust the CA certificates of FILE beside the system's\n"              \
    "      --oauth2-token-command CMD  sign in with the OAuth 2 token that CMD prints\n"        \
    "  -h, --help, -?, /? show this help\n"                                                      \
    "      --version      show the version\n")                                                   \
  /* the help: the INI file's name, then where it is looked for, the first found being read */   \
  X(help_ini_title, "The INI file is %s (its name in any case), the first found of:\n")          \
  X(help_ini_here, "  %s (the current directory)\n")                                             \
  X(help_ini_place, "  %s\n")                                                                    \
  /* the help's end: an example, the exit statuses, the manual (with program_name) */          \
  X(help_tail,                                                                                   \
    "Example: with an INI file of three lines\n"                                                 \
    "  DLMT=~\n"                                                                                 \
    "  From:,alice,ALICE.TXT\n"                                                                  \
    "  *,*,OTHER.TXT\n"                                                                          \
    "%s INBOX.TXT appends alice's mails to ALICE.TXT and every other one to OTHER.TXT.\n"        \
    "Exit status: 0 done, 1 usage or INI file, 2 a mailbox file failed (--verify: a file\n"     \
    "  could not be read), 3 --check found warnings only, 4 --verify found a mail missing,\n"   \
    "  torn or doubled, 128+N stopped by signal N, 255 no work memory\n"                       \
    "The manual: man mailsift (on Windows: README.txt beside mailsift.exe)\n")                  \
  /* an option lacks its value (--config FILE) */                                              \
  X(option_value_missing, "オプションの値を指定して下さい: %s\n")                                \
  /* --check reads the INI file only */                                                          \
  X(check_takes_no_files, "--check には処理ファイルを指定できません: %s\n")                      \
  /* dry run: the input would be renamed to */                                                   \
  X(rename_preview, "%s の名前を %s に変更します\n")                                             \
  /* -v: the input was renamed to */                                                             \
  X(renamed_to, "%s の名前を %s に変更しました\n")                                               \
  /* -v: pattern N (INI line L) header,search matched: the header line [new] */                  \
  X(explain_pattern, "    パターン %d (%d 行目) %s,%s に一致: %s%s\n")                           \
  /* -v: no pattern matched; the fallback entry (INI line L) [new] */                            \
  X(explain_fallback, "    フォールバック (%d 行目)%s\n")                                        \
  /* -v: skipped: no pattern matched and there is no fallback; the mail's first line */          \
  X(explain_skipped, "    スキップ: 一致するパターンもフォールバックもありません: %s\n")          \
  /* -v: the destination does not exist yet, or its directory is made for it */                 \
  X(explain_new, " [新規]")                                                                      \
  /* behind an input: N mails whose header text reads as UTF-8 and not as Shift-JIS (a mailbox   \
     converted to UTF-8), which patterns (matched as Shift-JIS) cannot match in Japanese */      \
  X(input_in_utf8,                                                                               \
    "警告: %s の %d 通はヘッダが Shift-JIS ではなく UTF-8 で書かれています: UTF-8 に変換されたメールボックスのようです (パターンは Shift-JIS で照合するため、日本語の部分には一致しません)\n") \
  /* the summary at the end of a dry run or of a run with -v */                                  \
  X(summary_title, "集計:\n")                                                                    \
  /* mails read from an input file */                                                            \
  X(summary_input, "  %s: %d 通読み込み\n")                                                      \
  /* -v and dry run: no delimiter line, and lines of one other character before headers */       \
  X(explain_delimiter_suggested,                                                                 \
    "    警告: 区切り行 (DLMT) が 1 つもないため全体を 1 通としました。$%02X だけの行の後にヘッダが %d 回あります: DLMT=$%02X ではありませんか\n") \
  /* a run: FILE has no delimiter line but lines of one other character before headers N times: \
     the INI's DLMT is not the file's; it is not sorted (nor renamed) */                          \
  X(delimiter_seems_wrong,                                                                       \
    "警告: %s に区切り行 (DLMT) が 1 つもありません。$%02X だけの行の後にヘッダが %d 回あります: DLMT=$%02X ではありませんか\n") \
  X(delimiter_seems_wrong_hint, "  全体を 1 通として振り分けないよう、このファイルは処理しません (INI の DLMT を直して実行し直して下さい)\n") \
  /* the summary: an input without a delimiter line, and the delimiter it seems to use */        \
  X(summary_delimiter_suggested, "  警告: %s に区切り行がありません (DLMT=$%02X ではありませんか)\n") \
  /* the summary: N mails of an input whose header text is UTF-8, not Shift-JIS */               \
  X(summary_input_in_utf8, "  警告: %s の %d 通はヘッダが UTF-8 です (UTF-8 に変換されたメールボックスのようです)\n") \
  /* mails to a destination */                                                                   \
  X(summary_destination, "  -> %s: %d 通\n")                                                     \
  /* mails skipped */                                                                            \
  X(summary_skipped, "  スキップ: %d 通\n")                                                      \
  /* a pattern that matched no mail */                                                           \
  X(summary_unused_pattern, "  一致なし: パターン %d (%d 行目) %s,%s\n")                         \
  /* --verify: an input's tally: mails read, found whole, skipped by the INI, missing, torn (a  \
     prefix of the mail alone), found more often than the inputs hold them */                    \
  X(verify_input, "%s: %d 通読み込み: 確認 %d 通、スキップ %d 通、欠落 %d 通、破損 %d 通、重複 %d 通\n") \
  /* --verify: a mail missing from where a run puts it: the input, its number and byte offset,  \
     its Subject: (or first) line, the destination looked in */                                   \
  X(verify_missing, "  欠落: %s %d 通目 (オフセット %lld) %s -> %s\n")                           \
  /* --verify: only the first N bytes of the mail are there, as a crash leaves a mail */          \
  X(verify_torn, "  破損: %s %d 通目 (オフセット %lld) %s -> %s (先頭 %lld バイトのみ)\n")        \
  /* --verify: the mail is there N times, more often than the inputs hold it */                   \
  X(verify_doubled, "  重複: %s %d 通目 (オフセット %lld) %s -> %s (%d 回)\n")                   \
  /* --verify -v: one line for each mail: number, offset, what was found, its line, destination */ \
  X(verify_mail, "    %d 通目 (オフセット %lld) %s: %s -> %s\n")                                 \
  X(verify_mail_skipped, "    %d 通目 (オフセット %lld) %s: %s\n")                               \
  X(verify_word_found, "確認")                                                                   \
  X(verify_word_missing, "欠落")                                                                 \
  X(verify_word_torn, "破損")                                                                    \
  X(verify_word_doubled, "重複")                                                                 \
  X(verify_word_skipped, "スキップ")                                                             \
  X(verify_word_unchecked, "未確認")                                                             \
  /* --verify: a destination: the mails in it, and how many of them no input given accounts for */ \
  X(verify_destination, "  -> %s: %d 通、どの入力にもないメール %d 通\n")                        \
  /* --verify: the destination does not exist: every mail meant for it is missing */            \
  X(verify_destination_absent, "  -> %s: ファイルがありません\n")                                \
  /* --verify: the destination could not be read: its mails are not checked */                   \
  X(verify_destination_unread, "  -> %s: 読み込めません\n")                                      \
  /* --verify: stopped by signal N while the destinations were read; no verdict */              \
  X(verify_stopped, "シグナル %d で検証を中断しました\n")                                         \
  /* --verify verdicts: every mail is where a run puts it (N mails, M skipped, K of them there \
     more than once) */                                                                          \
  X(verify_all_found, "検証結果: すべてのメールがあります (%d 通、スキップ %d 通、重複 %d 通)\n") \
  /* --verify: N mails are missing, M torn */                                                   \
  X(verify_some_missing, "検証結果: 欠落 %d 通、破損 %d 通のメールがあります\n")                 \
  /* --verify: a file could not be read, so not every mail is proven (N mails of destinations  \
     that could not be read are not checked; M missing, K torn) */                               \
  X(verify_not_read, "検証結果: 読み込めないファイルがあり、すべては確認できません (未確認 %d 通、欠落 %d 通、破損 %d 通)\n") \
  /* --check: where a finding stands in the INI file, then its kind */                           \
  X(check_error_at, "%s:%d: エラー: ")                                                           \
  X(check_warning_at, "%s:%d: 警告: ")                                                           \
  X(check_note_at, "%s:%d: 注記: ")                                                              \
  X(line_end, "\n")                                                                              \
  /* --check: the tally; no finding at all */                                                    \
  X(check_tally, "%s: エラー %d 件、警告 %d 件\n")                                                \
  X(check_clean, "%s: 問題は見つかりませんでした\n")                                             \
  /* --check warnings */                                                                         \
  /* a line that looks like a setting but is none; it is ignored */                              \
  X(check_not_a_setting, "%s の設定のようですが設定ではなく、無視されます: %s\n")                \
  /* a line with one comma is no pattern and is ignored */                                      \
  X(check_one_comma, "カンマが 1 つしかないのでパターンではなく、無視されます: %s\n")            \
  /* a key line whose value is empty is ignored */                                               \
  X(check_empty_value, "値がないので無視されます: %s\n")                                         \
  /* the key runs on into a letter that becomes part of its value */                             \
  X(check_key_runs_on, "%s の直後の文字も値になります: %s\n")                                    \
  /* a 31st CUTHEADER line is ignored */                                                         \
  X(check_cut_header_ignored, "CUTHEADER は 30 個までなので無視されます: %s\n")                  \
  /* a pattern field is empty */                                                                 \
  X(check_empty_field, "パターンの%sが空です: %s\n")                                             \
  /* blanks around a comma become part of the field */                                           \
  X(check_blank_field, "パターンの%sの前後の空白もその一部になります: %s\n")                      \
  /* fields behind the third are ignored */                                                      \
  X(check_extra_fields, "4 つ目以降のフィールドは無視されます: %s\n")                            \
  /* the names of the three fields, for the two messages above */                                \
  X(check_field_header, "ヘッダ名")                                                              \
  X(check_field_search, "検索文字列")                                                            \
  X(check_field_destination, "出力先")                                                           \
  /* every other pattern's header ends in ':', this one does not */                              \
  X(check_header_without_colon, "ヘッダ名に ':' がありません (ほかのパターンにはあります): %s\n") \
  /* a header name with a blank or a control character: no header line begins so */              \
  X(check_header_never_matches, "このヘッダ名で始まるヘッダ行はありません: %s\n")                \
  /* "*" means "anything" only as the whole search text */                                       \
  X(check_star_is_literal, "'*' は検索文字列全体のときだけ何にでも一致します: %s\n")             \
  /* pattern N (line L) can never win: pattern M (line K) takes its mails first */               \
  X(check_shadowed, "パターン %d は前のパターン %d (%d 行目 %s,%s) に隠れて一致しません\n")      \
  /* two destinations differ only in the case of ASCII letters */                                \
  X(check_destination_case,                                                                      \
    "出力先 %s は %d 行目の %s と大文字小文字だけが違います (DOS と Windows では同じファイル)\n") \
  /* a Japanese search text meets encoded header lines (most mail's Subject:, From:) only decoded, \
     and DECODE_HEADERS=1 is not set */                                                          \
  X(check_search_needs_decoding,                                                                 \
    "検索文字列 %s は、エンコードされたヘッダ行には DECODE_HEADERS=1 がないと一致しません\n")      \
  /* a search text in UTF-8, in an INI file read as Shift-JIS: it matches header lines in UTF-8  \
     alone, as a mailbox converted to UTF-8 holds them */                                        \
  X(check_search_in_utf8,                                                                        \
    "検索文字列が Shift-JIS ではなく UTF-8 で書かれているため、UTF-8 のまま書かれたヘッダ行 (UTF-8 に変換されたメールボックス) にしか一致しません\n") \
  /* CUTHEADER entries all with "!": the Received: lines are no longer dropped */                \
  X(check_exclusions_keep_received,                                                              \
    "CUTHEADER が '!' の除外だけなので Received: 行も残ります (除くには CUTHEADER=!Received: を加えます)\n") \
  /* macros in a directory part: how many directories they can make */                          \
  X(check_macro_directories, "出力先 %s のディレクトリ部分のマクロは最大 %ld 個のディレクトリを作ります\n") \
  /* a Ctrl-Z on this line ends the file for a run: the N lines with text behind it are not read */ \
  X(check_ctrl_z_ends_the_file, "この行の Ctrl-Z でファイルが終わるため、後ろの %d 行は読み込まれません\n") \
  /* --export: the format is none of mbox, maildir and eml */                                    \
  X(export_format_unknown, "--export の形式は mbox, maildir, eml のいずれかです: %s\n")          \
  /* --export is a task of its own: not with --check or --verify */                              \
  X(tasks_together, "%s は %s と一緒に指定できません\n")                         \
  /* --export: the output of an input exists already; the input is not exported */               \
  X(export_output_exists, "%s は既にあるため %s は出力しません (上書きはしません)\n")             \
  /* --export: the output of an input is there already, the same as this export makes it */     \
  X(export_already_there, "%s は %s を出力したものと同じため、そのままにします\n")               \
  /* --export: the input directory cannot be read */                                             \
  X(export_directory_unreadable, "ディレクトリが読み込めません！:%s\n")                         \
  /* --export: N mails written, H header lines encoded, P parts relabelled, K not standard */    \
  X(export_tally, "  %d 通を出力 (符号化したヘッダ行 %d、文字コードを付け直したパート %d、標準の形にできなかったメール %d)\n") \
  /* --export: N mails of the input hold text in UTF-8 and not in Shift-JIS (a mailbox          \
     converted by mistake); their parts are labelled UTF-8 */                                  \
  X(export_mails_in_utf8, "  %d 通は Shift-JIS ではなく UTF-8 で書かれているため、UTF-8 として出力します\n") \
  /* --export: mail N of FILE has no header; it is written as it is */                           \
  X(export_no_header, "%s: %d 通目: ヘッダがないため、そのまま出力します\n")                     \
  /* --export: a header line of mail N holds 8-bit bytes that are neither Shift-JIS nor UTF-8 */  \
  X(export_header_not_text, "%s: %d 通目: Shift-JIS でも UTF-8 でもないヘッダ行はそのまま出力します: %s\n") \
  /* --export: a header line of mail N is longer (L bytes) than a standard mail's may be */      \
  X(export_header_too_long, "%s: %d 通目: 998 バイトを超えるヘッダ行 (%d バイト) はそのまま出力します: %s\n") \
  /* --export: N text parts of mail M fit neither their charset nor Shift-JIS */                 \
  X(export_body_not_text, "%s: %d 通目: 文字コードに合わず Shift-JIS でもない本文 %d 個はそのまま出力します\n") \
  /* --upload: the URL, the build, the password */                                                \
  X(upload_url_invalid, "--upload の URL が正しくありません (%s): %s\n")                         \
  X(upload_url_forms, "URL は imaps://USER@HOST[:PORT][/FOLDER] か imap://USER@HOST[:PORT][/FOLDER] (STARTTLS) です\n") \
  X(upload_not_built, "この mailsift は --upload なしでビルドされています (TLS ライブラリがありません)\n") \
  X(upload_secret_file_open, "%s は所有者以外も読めるため、パスワードを読みません: chmod 600 で所有者だけが読めるようにして下さい\n") \
  X(upload_secret_file_unreadable, "パスワードファイル %s が読めません: %s\n")                 \
  X(upload_no_password, "パスワードを聞く端末がありません: --password-file FILE か ~/.netrc で渡して下さい\n") \
  X(upload_password_prompt, "Password for %s: ")                                                  \
  /* --upload: the connection and the sign-in; nothing of the mails is sent before it */          \
  X(upload_connect_failed, "%s に接続できません: %s\n")                                         \
  X(upload_tls_failed, "%s との TLS を始められません: %s\n")                                     \
  X(upload_tls_hint, "  自分で作った CA の証明書なら --ca-file FILE で指定できます。何も送っていません\n") \
  /* --upload: OpenSSL's library, loaded when TLS starts, is missing or unusable */              \
  X(upload_tls_library_missing, "--upload の TLS に要るライブラリを読み込めません: %s\n")      \
  X(upload_tls_library_hint, "  apt-get install %s で入れて下さい。何も送っていません\n")      \
  X(upload_no_starttls, "%s は STARTTLS を提供していないため、パスワードを送りません (imaps:// を使って下さい)\n") \
  X(upload_not_a_server, "%s が IMAP サーバーとして応答しません: %s\n")                          \
  X(upload_sign_in_refused, "%s へのサインインが拒否されました: %s\n")                          \
  X(upload_sign_in_hint, "  ユーザー名とパスワードを確かめて下さい。メールは何も送っていません\n") \
  X(upload_token_refused_hint, "  --oauth2-token-command のトークンが受け付けられませんでした。ユーザー名と、コマンドが今有効なトークンを出すかを確かめて下さい。メールは何も送っていません\n") \
  X(upload_token_failed, "--oauth2-token-command からトークンを得られません: %s\n")          \
  /* --upload: each destination file and its folder */                                           \
  X(upload_plan, "%s -> %s: %d 通\n")                                                           \
  /* two destination files whose names make one folder (B.TXT, B.DAT): the journal of a folder \
     counts one file's mails */                                                                   \
  X(upload_folder_taken, "%s は %s と同じフォルダ %s になるため送りません: どちらかのファイル名を変えて下さい\n") \
  X(upload_tally, "  %d 通を送信、%d 通は送信済み\n")                                           \
  X(upload_folder_name_bad, "%s: フォルダ名にできない名前です (Shift-JIS ではありません)\n")     \
  X(upload_create_failed, "フォルダ %s を作れません: %s\n")                                      \
  X(upload_create_hint, "  名前を確かめるか、サーバーでフォルダを作ってから同じコマンドをもう一度実行して下さい\n") \
  X(upload_over_quota, "%s の %d 通目をフォルダ %s に送れません: アカウントの容量が足りません (%s): %s\n") \
  X(upload_over_quota_hint, "  空きを作るか容量を増やしてから同じコマンドをもう一度実行して下さい (送った分は送り直しません)\n") \
  X(upload_too_big, "%s の %d 通目 (%lld バイト) は大き過ぎるとしてサーバーが受け取りません: %s\n") \
  X(upload_mail_refused, "%s の %d 通目をフォルダ %s に送れません: %s\n")                        \
  X(upload_connection_lost, "%s との接続が切れました: %s (%d 秒後につなぎ直します)\n")           \
  X(upload_gave_up, "%s とつながらないため送信をやめます: 同じコマンドをもう一度実行すると続きから送ります\n") \
  X(upload_journal_failed, "送信記録 %s が開けません: %s\n")                                     \
  /* --verify --upload: what the server holds of each destination file */                        \
  X(upload_verify_tally, "%s -> %s: %d 通: 確認 %d 通、欠落 %d 通、重複 %d 通\n")                 \
  X(upload_verify_missing, "  欠落: %s %d 通目 %s\n")                                           \
  X(upload_verify_doubled, "  重複: %s %d 通目 %s (%d 回)\n")                                   \
  X(upload_verify_all_found, "検証結果: すべてのメールがサーバーにあります (%d 通、重複 %d 通)\n") \
  X(upload_verify_some_missing, "検証結果: サーバーにないメールが %d 通あります (重複 %d 通)\n") \
  X(upload_verify_doubled_found, "検証結果: すべてのメールがサーバーにありますが、%d 通が二度以上あります\n")
