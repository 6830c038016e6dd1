#!/usr/bin/env python3
"""Writes a reproducible Shift-JIS mailbox for the benchmark.

    gen_mailbox.py --mails N --seed S --out MAILBOX [--mbox MBOX]

MAILBOX holds N mails with CR LF line ends, separated by a line that holds one form feed (0x0C).
MBOX, when asked for, holds the very same mails as a Unix mbox ("From " separator lines, the same
CR LF lines), for peers that only read that format. The same N and seed give the same bytes on
every machine: only the standard library's Mersenne Twister decides, never the clock.

The mails look like a Japanese mailing-list archive of 1998-2024, in date order: 3-8 Received:
lines (some folded), From:/To:/Subject: with CP932 text and [list:count] tags, Date: in several
RFC 822 forms (all of them readable by mailsift: an English month abbreviation followed by a
two- or four-digit year), Message-ID, X- headers, bodies of a few lines to a few hundred.
"""
import argparse
import random

SENDERS = [
    ("田中 太郎", "tanaka@example.co.jp"), ("鈴木 花子", "hanako@example.ne.jp"),
    ("佐藤 次郎", "sato@mail.example.or.jp"), ("高橋 一郎", "takahashi@example.ac.jp"),
    ("渡辺 健", "watanabe@example.com"), ("伊藤 美咲", "ito.misaki@example.jp"),
    ("山本 浩二", "yamamoto@dev.example.co.jp"), ("中村 愛", "nakamura@example.ne.jp"),
    ("小林 誠", "kobayashi@example.org"), ("加藤 由美", "kato@example.co.jp"),
    ("吉田 剛", "yoshida@lab.example.ac.jp"), ("山田 優子", "yamada@example.jp"),
    ("佐々木 大輔", "sasaki@example.com"), ("山口 恵", "yamaguchi@example.ne.jp"),
    ("松本 翔", "matsumoto@example.co.jp"), ("井上 真理", "inoue@example.or.jp"),
    ("木村 拓也", "kimura@example.jp"), ("林 陽子", "hayashi@example.ac.jp"),
    ("斎藤 学", "saito@example.com"), ("清水 彩", "shimizu@example.co.jp"),
    ("Alice Smith", "alice@example.com"), ("Bob Jones", "bob@example.org"),
    ("Carol White", "carol@example.net"), ("Dave Brown", "dave@example.com"),
    ("森 修", "mori@example.ne.jp"), ("池田 智子", "ikeda@example.jp"),
    ("橋本 光", "hashimoto@example.co.jp"), ("阿部 純", "abe@example.ac.jp"),
    ("石川 直樹", "ishikawa@example.com"), ("山下 香", "yamashita@example.or.jp"),
    ("中島 勇", "nakajima@example.jp"), ("石井 薫", "ishii@example.ne.jp"),
    ("小川 悟", "ogawa@example.co.jp"), ("前田 舞", "maeda@example.com"),
    ("岡田 豊", "okada@example.ac.jp"), ("長谷川 亮", "hasegawa@example.jp"),
    ("藤田 結衣", "fujita@example.ne.jp"), ("後藤 隆", "goto@example.co.jp"),
    ("postmaster", "postmaster@example.co.jp"), ("staff office", "staff@example.co.jp"),
]

LISTS = [
    "ruby-list", "ruby-dev", "perl-jp", "python-ja", "debian-users", "debian-devel",
    "linux-users", "freebsd-users", "netbsd-jp", "vine-users", "plamo", "emacs-jp",
    "vim-jp", "tex-users", "fj-comp", "mew-dist", "wl-jp", "samba-jp", "apache-users",
    "postgres-jp", "mysql-jp", "java-ja", "gnome-jp", "kde-jp", "xfree86-jp", "jus-news",
    "sendmail-jp", "qmail-jp", "postfix-jp", "news",
]

WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
FIRST_YEAR, LAST_YEAR = 1998, 2024

SUBJECT_WORDS = [
    "インストールについて", "質問です", "文字化けの件", "バージョンアップのお知らせ", "Re: 表示が乱れる",
    "設定ファイルの書き方", "ソフトの不具合", "会議のご案内", "議事録", "パッチを送ります",
    "ビルドできません", "メモリ不足", "漢字コード変換", "Shift_JIS と EUC-JP", "日本語入力",
    "リリース予定", "ドキュメント翻訳", "Re: Re: 動作報告", "セキュリティ情報", "勉強会のお知らせ",
    "build failure on i386", "patch for configure", "segfault in 1.2", "ANNOUNCE: 2.0 released",
    "【至急】サーバ停止", "申し込み締め切り", "メーリングリスト移転", "Fw: 転送します",
]

BODY_LINES = [
    "お世話になっております。", "よろしくお願いいたします。", "以下の手順で再現します。",
    "表示がおかしくなるのはソフトの設定のせいでしょうか。", "手元の環境では問題なく動作しました。",
    "configure のオプションを変えて試してみてください。", "ログを添付します。",
    "この件については次のリリースで対応する予定です。", "ご指摘ありがとうございます。",
    "漢字コードは Shift_JIS で保存してください。", "予定表を更新しました。",
    "$ make && make install", "gcc -O2 -Wall -c main.c", "Segmentation fault (core dumped)",
    "  at line 42 of foo.c", "I have the same problem on my machine.", "Thanks in advance.",
    "-- ", "----------------------------------------------------------------",
    "> 以前のバージョンでは問題ありませんでした。", "> > そちらの環境を教えていただけますか。",
    ">> I think this is a bug in the parser.", "ソースを読んだ限りでは、ここで表を作り直しています。",
    "ソート順が逆になっているようです。", "機能一覧を以下に示します。", "・高速化", "・不具合修正",
    "申し訳ありませんが、来週まで対応できません。", "詳細はWebページをご覧ください。",
    "http://www.example.co.jp/~user/index.html", "The quick brown fox jumps over the lazy dog.",
    "  1. ダウンロードする", "  2. 展開する", "  3. インストールする", "",
    "能力の問題ではなく予算の問題です。", "十分に検討した上でご連絡します。",
    "=====================================", "株式会社エグザンプル 開発部",
    "TEL: 03-1234-5678  FAX: 03-1234-5679",
]

RELAYS = ["mx1.example.co.jp", "mail.example.ne.jp", "relay.example.or.jp", "smtp.example.ac.jp",
          "fw.example.com", "ns.example.jp", "list.example.org", "mailgw.example.net"]
MAILERS = ["Mew version 1.94 on Emacs 20.7", "Becky! ver. 2.05.10", "Microsoft Outlook Express 6.00",
           "Wanderlust/2.10.1", "Mutt/1.4i", "Sylpheed version 2.4.8", "Thunderbird 2.0.0.24"]


def enc(text):
    return text.encode("cp932")


def date_line(rng, when):
    year, month, day, hour, minute, second, weekday = when
    mon = MONTHS[month - 1]
    wd = WEEKDAYS[weekday]
    form = rng.randrange(6)
    two_digit = year <= 2019  # 00-19 read as 20xx, 20-99 as 19xx
    if form == 0:
        return f"Date: {wd}, {day} {mon} {year} {hour:02}:{minute:02}:{second:02} +0900"
    if form == 1:
        return f"Date: {wd}, {day:02} {mon} {year} {hour:02}:{minute:02}:{second:02} +0900 (JST)"
    if form == 2 and two_digit:
        return f"Date: {day} {mon} {year % 100:02} {hour:02}:{minute:02} +0900"
    if form == 3:
        return f"Date: {wd}, {day} {mon} {year} {hour:02}:{minute:02}:{second:02} GMT"
    if form == 4:
        return f"date: {wd},{day} {mon} {year} {hour:02}:{minute:02}"
    return f"Date: {day} {mon} {year} {hour:02}:{minute:02}:{second:02} -0800 (PST)"


def received_lines(rng, when, to_addr):
    year, month, day, hour, minute, second, weekday = when
    stamp = f"{WEEKDAYS[weekday]}, {day} {MONTHS[month - 1]} {year} {hour:02}:{minute:02}:{second:02} +0900"
    lines = []
    for _ in range(rng.randint(3, 8)):
        a, b = rng.sample(RELAYS, 2)
        ip = f"192.0.2.{rng.randrange(1, 255)}"
        mid = f"{rng.choice('ABCDEFGHJK')}{rng.choice('ABCDEFGHJK')}A{rng.randrange(10000, 99999)}"
        parts = [f"Received: from {a} ({a} [{ip}])", f"by {b} (8.9.3/3.7W-{rng.randrange(100)})",
                 f"with ESMTP id {mid}" + (f" for <{to_addr}>" if rng.random() < 0.5 else "")
                 + f"; {stamp}"]
        if rng.random() < 0.3:
            parts.insert(2, "(envelope-from owner-list@example.org)")
        if rng.random() < 0.4:
            # folded: the continuation lines begin with a tab
            lines.append(parts[0] + " " + parts[1])
            lines.append("\t" + " ".join(parts[2:]))
        else:
            lines.append(" ".join(parts))
    return lines


def mail_lines(rng, index, when, counts):
    name, addr = rng.choice(SENDERS)
    list_name = rng.choice(LISTS) if rng.random() < 0.6 else None
    if list_name is not None:
        to_line = f"To: {list_name}@example.org"
        to_addr = f"{list_name}@example.org"
    else:
        rname, raddr = rng.choice(SENDERS)
        to_line = f"To: {rname} <{raddr}>"
        to_addr = raddr
    subject = rng.choice(SUBJECT_WORDS)
    if list_name is not None:
        counts[list_name] = counts.get(list_name, 0) + 1
        subject = f"[{list_name}:{counts[list_name]:05}] {subject}"
    head = [f"Return-Path: <{addr}>"]
    head += received_lines(rng, when, to_addr)
    fields = [date_line(rng, when), f"From: {name} <{addr}>", to_line]
    if rng.random() < 0.2:
        cname, caddr = rng.choice(SENDERS)
        fields.append(f"Cc: {cname} <{caddr}>")
    rng.shuffle(fields)
    head += fields
    if len(subject) > 30 and rng.random() < 0.3:
        head += [f"Subject: {subject[:20]}", f" {subject[20:]}"]
    else:
        head.append(f"Subject: {subject}")
    head.append(f"Message-ID: <{when[0]}{when[1]:02}{when[2]:02}{index:08}.{rng.randrange(1 << 20):05X}@{addr.split('@')[1]}>")
    if list_name is not None:
        head += [f"X-ML-Name: {list_name}", f"X-Mail-Count: {counts[list_name]:05}",
                 f"X-Sequence: {list_name} {counts[list_name]}", "Precedence: bulk"]
    head.append(f"X-Mailer: {rng.choice(MAILERS)}")
    if rng.random() < 0.3:
        head.append(f"X-Priority: {rng.choice((3, 3, 3, 5))}")
    head += ["Mime-Version: 1.0", "Content-Type: text/plain; charset=Shift_JIS",
             "Content-Transfer-Encoding: 8bit"]
    n_body = max(3, min(400, int(rng.lognormvariate(4.4, 0.9))))
    body = rng.choices(BODY_LINES, k=n_body)
    return addr, head + [""] + body


def mail_times(rng, n):
    """Dates from FIRST_YEAR to LAST_YEAR in order, evenly spread over the mails."""
    span_days = (LAST_YEAR - FIRST_YEAR + 1) * 365
    for i in range(n):
        d = i * span_days // n
        year = FIRST_YEAR + d // 365
        rest = d % 365
        month = 0
        while rest >= MONTH_DAYS[month]:
            rest -= MONTH_DAYS[month]
            month += 1
        yield (year, month + 1, rest + 1, rng.randrange(24), rng.randrange(60), rng.randrange(60),
               (d + 3) % 7)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mails", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1999)
    ap.add_argument("--out", required=True)
    ap.add_argument("--mbox")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    counts = {}
    mbox = open(args.mbox, "wb") if args.mbox else None
    with open(args.out, "wb") as out:
        for i, when in enumerate(mail_times(rng, args.mails)):
            addr, lines = mail_lines(rng, i, when, counts)
            text = enc("\r\n".join(lines) + "\r\n")
            if i > 0:
                out.write(b"\x0c\r\n")
            out.write(text)
            if mbox:
                y, mo, d, h, mi, s, wd = when
                mbox.write(enc(f"From {addr} {WEEKDAYS[wd]} {MONTHS[mo - 1]} {d:2} "
                               f"{h:02}:{mi:02}:{s:02} {y}\r\n"))
                mbox.write(text)
    if mbox:
        mbox.close()


if __name__ == "__main__":
    main()
