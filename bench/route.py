#!/usr/bin/env python3
"""The routing of mailsift in a few lines of Python: the peer that the benchmark compares with.

    route.py CONFIG.INI MAILBOX [OUTDIR]

Reads the configuration (DLMT, OUTDIR, CUTHEADER and the header,search,destination lines) and
appends every mail of MAILBOX to the destination of the first pattern that its header matches,
or of the fallback entry, as mailsift does:

- lines end in LF once every CR is dropped, and a Ctrl-Z ends the mailbox; destination files get
  CR LF line ends; a mail appended to a file that exists gets the delimiter line in front;
- a pattern looks at the first header line that begins with its header name (ASCII case folded)
  and matches when its search text occurs in that line (exact case) or is "*";
- the fallback is the first entry whose header is "*", "**" or empty and whose search text lets
  the key "**" through;
- %yy, %y and %m come from the first Date: line that the passes over the header met: an English
  month abbreviation (the first of Jan..Dec in table order found in the line) and the first run
  of digits behind it, of four or of two digits;
- header fields are dropped by the CUTHEADER list, or, without one, when they begin with
  "Received: " (any case); a field is its line and the continuation lines behind it (they begin
  with a blank or a tab), dropped or kept together, and a continuation line first in the header
  is kept.

What it leaves out, since the benchmark data never holds it: mails without an empty line after
the header (mailsift then reads on into the next mail), lines longer than 64 KiB, read-only or
case-folded destinations, empty mails (two delimiter lines in a row), drive letters and
MAILSIFT_DRIVES, TIMESTAMP_COPY and RENAME.
It stops with status 2 on a Date: line that gives no year and month, like mailsift.
"""
import os
import sys

MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun",
          b"Jul", b"Aug", b"Sep", b"Oct", b"Nov", b"Dec"]
CHUNK = 8 << 20


def read_config(path):
    delimiter, outdir, cut, patterns = None, b"", [], []
    with open(path, "rb") as f:
        for raw in f.read().split(b"\x1a")[0].replace(b"\r", b"").split(b"\n"):
            if not raw or raw[:1] in (b";", b"#"):
                continue
            if raw.startswith(b"DLMT"):
                v = raw[4:]
                if b"$" in v and not v.endswith(b"$"):
                    delimiter = int(v[v.index(b"$") + 1:][:2], 16)
                else:
                    delimiter = v.lstrip(b" \t=")[0]
            elif raw.startswith(b"OUTDIR"):
                v = raw[6:].lstrip(b" \t=")
                if v:
                    outdir = v if v.endswith(b"\\") else v + b"\\"
            elif raw.startswith(b"TIMESTAMP_COPY") or raw.startswith(b"RENAME"):
                continue
            elif raw[:9].upper() == b"CUTHEADER":
                v = raw[9:].lstrip(b" \t=")
                if v and len(cut) < 30:
                    cut.append(v)
            elif raw.count(b",") >= 2:
                h, s, d = raw.split(b",")[:3]
                patterns.append((h, h.lower(), len(h), s, d))
    return delimiter, outdir, cut, patterns


def find_fallback(patterns):
    key = b"**"
    for h, _, n, s, d in patterns:
        if key[:n].upper() == h.upper() and len(key) >= n and s in key[n:]:
            return d
    return None


def read_date(line):
    for number, abbreviation in enumerate(MONTHS, 1):
        at = line.find(abbreviation)
        if at < 0:
            continue
        i = at
        while i < len(line) and not 48 <= line[i] <= 57:
            i += 1
        j = i
        while j < len(line) and j - i < 4 and 48 <= line[j] <= 57:
            j += 1
        digits = line[i:j]
        if len(digits) == 4:
            return digits, b"%02d" % number
        if len(digits) == 2:
            return (b"20" if digits[:1] in b"01" else b"19") + digits, b"%02d" % number
        return None
    return None


def header_kept(line, cut):
    if not cut:
        return line[:10].lower() != b"received: "
    exclusion = False
    for entry in cut:
        if entry[:1] == b"!":
            exclusion = True
            if line[:len(entry) - 1].lower() == entry[1:].lower():
                return False
        elif line[:len(entry)].lower() == entry.lower():
            return True
    return exclusion


class Router:
    def __init__(self, config, outdir):
        self.delimiter, self.outdir, self.cut, self.patterns = read_config(config)
        if outdir is not None:
            self.outdir = outdir if outdir.endswith(b"\\") else outdir + b"\\"
        self.fallback = find_fallback(self.patterns)
        self.delimiter_line = bytes([self.delimiter]) + b"\r\n"

    def route(self, mail):
        """The destination of one mail (its text with LF line ends), or None to skip it."""
        end = mail.find(b"\n\n")
        header = (mail[:end] if end >= 0 else mail).split(b"\n")
        folded = [line[:32].lower() for line in header]
        date_at = next((i for i, l in enumerate(folded) if l.startswith(b"date:")), None)
        reached = -1  # the last header line that a pass has looked at
        for h, h_lower, n, search, destination in self.patterns:
            at = next((i for i, l in enumerate(folded) if l.startswith(h_lower) and
                       (n <= 32 or header[i][:n].lower() == h_lower)), None)
            reached = max(reached, len(header) - 1 if at is None else at)
            if at is not None and (search == b"*" or search in header[at]):
                return destination, self.mail_date(header, date_at)
        if self.fallback is None:
            return None, None
        return self.fallback, (self.mail_date(header, date_at)
                               if date_at is not None and date_at <= reached else (None, None))

    @staticmethod
    def mail_date(header, date_at):
        if date_at is None:
            return None, None
        date = read_date(header[date_at])
        if date is None:
            sys.stderr.write("Date: line without year and month: %r\n" % header[date_at])
            sys.exit(2)
        return date

    def path(self, destination, date):
        names_drive = destination[1:2] == b":"
        if destination[:1] == b"\\":
            destination = destination[1:]
        path = destination if names_drive or not self.outdir else self.outdir + destination
        if b"%" in destination:
            year, month = date
            for macro, value in ((b"%yy", year), (b"%y", year and year[2:]), (b"%m", month)):
                if macro in destination:
                    if value is None:
                        sys.stderr.write("cannot fill %s\n" % macro.decode())
                        sys.exit(2)
                    path = path.replace(macro, value)
        # Shift-JIS aware: a backslash that is a trail byte stays part of its character.
        out, i = bytearray(), 0
        while i < len(path):
            c = path[i]
            if (0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC) and i + 1 < len(path):
                out += path[i:i + 2]
                i += 2
                continue
            out.append(0x2F if c == 0x5C else c)
            i += 1
        if out[1:2] == b":":
            out = out[2:]
        return bytes(out)

    def write(self, mail, destination, date):
        path = self.path(destination, date)
        end = mail.find(b"\n\n")
        if end >= 0:
            header, body = mail[:end], mail[end + 1:]
        elif mail.endswith(b"\n"):
            header, body = mail[:-1], b""  # all header
        else:
            header, body = mail, None
        kept, keep = [], True
        for line in header.split(b"\n"):
            if line[:1] not in (b" ", b"\t"):
                keep = header_kept(line, self.cut)
            if keep:
                kept.append(line)
        if body is None:
            text = b"\n".join(kept)
        else:
            text = b"".join(line + b"\n" for line in kept) + body
        parent = os.path.dirname(path)
        if parent and not os.path.isdir(parent):
            os.makedirs(parent, exist_ok=True)
        existed = os.path.exists(path)
        with open(path, "ab") as f:
            if existed:
                f.write(self.delimiter_line)
            f.write(text.replace(b"\n", b"\r\n"))

    def run(self, mailbox):
        # Mails are cut at "LF, delimiter, LF" once the CRs are gone; each complete mail gets
        # back the line end that the cut took from its last line.
        separator = b"\n" + bytes([self.delimiter]) + b"\n"
        pending = b""
        with open(mailbox, "rb") as f:
            while True:
                chunk = f.read(CHUNK)
                stop = chunk.find(b"\x1a")
                if stop >= 0:
                    chunk = chunk[:stop]
                pending += chunk.replace(b"\r", b"")
                mails = pending.split(separator)
                at_end = not chunk or stop >= 0
                pending = b"" if at_end else mails.pop()
                last = len(mails) - 1
                for i, mail in enumerate(mails):
                    if at_end and i == last:
                        if mail:  # the last mail runs to the end of the file
                            self.one(mail)
                    else:
                        self.one(mail + b"\n")
                if at_end:
                    return

    def one(self, mail):
        destination, date = self.route(mail)
        if destination is not None:
            self.write(mail, destination, date)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 1
    config, mailbox = sys.argv[1], sys.argv[2]
    outdir = os.fsencode(sys.argv[3]) if len(sys.argv) == 4 else None
    Router(config, outdir).run(mailbox)
    return 0


if __name__ == "__main__":
    sys.exit(main())
