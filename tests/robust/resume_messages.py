"""What a run says of the record of a stopped run, as it prints it (Shift-JIS), for the tests
that assert it. Lines without their line end."""


def sjis(text):
    return text.encode('cp932')


# In every line that says an input was sorted whole by a stopped run, and in every line that
# says where an input was resumed, and that a torn mail was cut.
SORTED = sjis(' は中断した実行で処理済みです')
RESUMED = sjis(' バイト目から再開しました')
CUT = sjis('途中で切れたメールを')


def already_sorted(name, now=None):
    if now is None:
        return sjis('%s は中断した実行で処理済みです' % name)
    return sjis('%s は中断した実行で処理済みです (今の名前は %s)' % (name, now))


def resumed(line, name):
    """Whether the line says where the input `name` was resumed (with a cut or without)."""
    return line.startswith(name.encode() + b': ') and RESUMED in line


def cut_in(line, path, at=None):
    """Whether the line says that a torn mail was cut off `path` (a DOS path), at `at` if given."""
    tail = sjis('途中で切れたメールを %s の ' % path)
    return tail in line and (at is None or tail + sjis('%d バイト目から切り取りました' % at) in line)


def destination_changed(path):
    return sjis('%s は中断した実行の後で書き換えられています: そのメールはもう一度追記します' % path)


def input_changed(name):
    return sjis('%s は中断した実行の後で変わっています: そのメールは出力先の内容と一通ずつ照らし合わせます'
                % name)


def settings_changed(record):
    return sjis('%s: 中断した実行の INI ファイルか /o が今と違います: 入力は最初から処理します' % record)


def dry_run_record(record):
    """The front of the dry run's line that a stopped run will be resumed."""
    return sjis('%s: これらのファイルを処理した実行が中断しています' % record)


def typed_otherwise(record):
    return sjis('%s: 中断した実行はこれらのファイルをコマンドラインで別の形で指定していました: この記録から'
                '再開します' % record)


def record_failed(record, reason):
    return sjis('%s を作れません (%s): 中断したときの再実行では、入力を最初から処理することになります'
                % (record, reason))


def ledger_sorted(name):
    """The line of an input that a finished run sorted into the output folder (the ledger's)."""
    return sjis('%s はこの出力先に振り分け済みのため処理しません (もう一度振り分けるには --again を付けます)'
                % name)


def ledger_sorted_renamed(name, now):
    """The line of an input gone from its name that a finished run sorted and renamed `now`."""
    return sjis('%s はこの出力先に振り分け済みです (今の名前は %s)' % (name, now))


def ledger_not_written(ledger, reason):
    """What a run says when it cannot write the ledger `ledger` (a DOS path) at its end, its
    record kept: the lines of standard error."""
    return sjis('%s に書き込めません (%s): この実行の記録を残しました\n'
                '  同じコマンドをもう一度実行すると、振り分け済みの入力をそこに記録します\n' % (ledger, reason))


def ledger_unusable(ledger, reason):
    """What a run says at its start of a ledger that it cannot read: the line of standard error."""
    return sjis('%s が使えません (%s): 振り分け済みの入力はないものとして処理し、記録は更新しません\n'
                % (ledger, reason))
