#!/usr/bin/env python3
"""Times mailsift against the plain copy of its input and against two peers.

    run_bench.py --binary build-release/mailsift [--sizes 20000,200000] [--reps 5]
                 [--configs simple,worst] [--work DIR] [--no-peers] [--no-verify]

For every size the generated mailbox (cached under WORK/data, keyed by size, seed and the
generator's own hash) is split with every configuration of bench/config. Each repetition runs,
one after the other on the same file system:
  copy       cat MAILBOX > FILE: the physical limit of reading and writing those bytes
  mailsift   the binary, destinations under a fresh output directory, its progress lines to a
             file on the same file system, as a user's run that keeps them has it; again with
             them to /dev/null ("mailsift, stdout /dev/null")
  --export   mailsift --export mbox of the whole mailbox into one mbox (once a repetition)
  --verify   mailsift --verify on what that run wrote, which must find every mail; its own
             table puts it beside the run (the target: at most 1.5 times the run's time)
  route.py   the Python equivalent of the routing (bench/route.py), same configuration
  mailsplit  git mailsplit of the same mails in mbox form (splits only; once per size)
  floor      bench/floor.cc (with --floor): mailsift's exact bytes to the same files, each mail's
             progress line before its write, with only the calls that opening a destination
             for each mail needs (open, lock, size, write, close); again with every destination
             kept open (one write a mail: the floor of mailsift's design, which "x floor"
             compares with), and batched (kept open, the mails of each MiB of input in one
             write per destination, no progress lines); and with safe making (kept open as
             mailsift keeps them, 64 at most, each new file made as mailsift must make it:
             without a name, locked, linked, its directory listed once and looked at before
             and after, a line for the run's record first: the floor of the design with its
             safety); all but the batched one read the mailbox 256 KiB at a time as mailsift
             does, the batched one maps it
Output directories are removed between runs, outside the timing. First the peak RSS of the
runs that hold no large mailbox: mailsift --version and the sort of the shipped example. The
table gives the median wall time, mails and MB (10^6 bytes of input) per second, peak RSS
from /usr/bin/time -v, and the ratio of the median to the copy's median of the same size.

With --disk DIR the same table (without route.py) is measured again with data and outputs on
the file system of DIR (a disk: ext4 or the like), beside the first one (tmpfs when /dev/shm is
large enough).

Before timing, the routing of route.py is checked against mailsift's on the smallest size
(bench/verify_routing.py), and so are the floor's bytes: the destination trees must be
byte-identical.
"""
import argparse
import hashlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 1999


def generator_key():
    with open(os.path.join(HERE, "gen_mailbox.py"), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:8]


def default_work():
    # tmpfs keeps the disk out of the figures; it must hold about 4 GiB at 200,000 mails.
    shm = "/dev/shm"
    if os.path.isdir(shm):
        st = os.statvfs(shm)
        if st.f_bavail * st.f_frsize > 8 << 30:
            return os.path.join(shm, "mailsift-bench-%d" % os.getuid())
    return os.path.join(os.getcwd(), "build-bench", "work")


def ensure_data(work, mails):
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    base = os.path.join(data, "mailbox-%d-%d-%s" % (mails, SEED, generator_key()))
    box, mbox = base + ".txt", base + ".mbox"
    if not (os.path.exists(box) and os.path.exists(mbox)):
        print("generating %d mails into %s ..." % (mails, data), flush=True)
        for stale in os.listdir(data):
            if stale.startswith("mailbox-%d-" % mails):
                os.remove(os.path.join(data, stale))
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mailbox.py"), "--mails", str(mails),
                        "--seed", str(SEED), "--out", box + ".part", "--mbox", mbox + ".part"],
                       check=True)
        os.rename(mbox + ".part", mbox)
        os.rename(box + ".part", box)
    return box, mbox


def timed(argv, cwd, stdout_path=None):
    """(wall seconds, peak RSS in KiB) of one run; fails loudly on a non-zero status."""
    rss_file = os.path.join(cwd, ".time-v")
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    env = dict(os.environ, LC_ALL="C")
    env.pop("MAILSIFT_DRIVES", None)
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", "-o", rss_file] + argv, cwd=cwd, stdout=out,
                          stderr=subprocess.PIPE, env=env)
    wall = time.perf_counter() - start
    if stdout_path:
        out.close()
    if proc.returncode != 0:
        sys.exit("%s failed with status %d:\n%s" % (argv[0], proc.returncode,
                                                    proc.stderr.decode(errors="replace")))
    rss = None
    with open(rss_file) as f:
        for line in f:
            if "Maximum resident set size" in line:
                rss = int(line.rsplit(":", 1)[1])
    os.remove(rss_file)
    return wall, rss


def clean(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def tree_size(path):
    files = dirs = 0
    for _, dnames, fnames in os.walk(path):
        dirs += len(dnames)
        files += len(fnames)
    return files, dirs


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d CPUs, %s %s" % (cpu, os.cpu_count(), platform.system(), platform.release())


def fs_of(path):
    out = subprocess.run(["df", "-hT", path], capture_output=True, text=True).stdout.splitlines()
    return out[-1] if out else "?"


def same_tree(a, b):
    """The files of tree a that differ from tree b's, or are missing from either."""
    def files(root):
        found = {}
        for d, _, names in os.walk(root):
            for n in names:
                found[os.path.relpath(os.path.join(d, n), root)] = os.path.join(d, n)
        return found
    fa, fb = files(a), files(b)
    problems = sorted(set(fa) ^ set(fb))
    for name in sorted(set(fa) & set(fb)):
        with open(fa[name], "rb") as x, open(fb[name], "rb") as y:
            if x.read() != y.read():
                problems.append(name)
    return problems


FLOORS = (("floor", []), ("floor kept open", ["--keep-open"]),
          ("floor safe making", ["--safe-making"]), ("floor batched", ["--batched"]))


def measure(args, binary, work, sizes, configs, peers, data_from=None):
    """Every repetition of every size on the file system of work: the rows of its table."""
    os.makedirs(work, exist_ok=True)
    rows = []  # (size, config, tool, walls, rss list, bytes, note)
    for mails in sizes:
        if data_from:
            # The same bytes as the first table's, copied rather than generated again.
            src_box, src_mbox = ensure_data(data_from, mails)
            data = os.path.join(work, "data")
            os.makedirs(data, exist_ok=True)
            box = os.path.join(data, os.path.basename(src_box))
            mbox = os.path.join(data, os.path.basename(src_mbox))
            for src, dst in ((src_box, box), (src_mbox, mbox)):
                if not os.path.exists(dst) or os.path.getsize(dst) != os.path.getsize(src):
                    shutil.copyfile(src, dst + ".part")
                    os.rename(dst + ".part", dst)
        else:
            box, mbox = ensure_data(work, mails)
        size = os.path.getsize(box)
        run = os.path.join(work, "run")
        clean(run)
        os.makedirs(run)
        copy = os.path.join(run, "copy.txt")
        progress = os.path.join(run, "progress.txt")
        results = {}

        def record(config, tool, wall, rss):
            entry = results.setdefault((config, tool), ([], []))
            entry[0].append(wall)
            entry[1].append(rss)

        notes = {}
        paths = {}
        if args.floor:
            # The floor replays mailsift's destinations, taken from an untimed run.
            for config in configs:
                shutil.copyfile(os.path.join(HERE, "config", config + ".INI"),
                                os.path.join(run, "mailsift.INI"))
                paths[config] = os.path.join(work, "paths-%s.txt" % config)
                timed([binary, box], run, stdout_path=paths[config])
                if mails == min(sizes) and not args.no_verify:
                    os.rename(os.path.join(run, "out"), os.path.join(run, "ours"))
                    timed([os.path.abspath(args.floor), "--quiet", "--keep-open", box,
                           paths[config]], run)
                    problems = same_tree(os.path.join(run, "ours"), os.path.join(run, "out"))
                    if problems:
                        sys.exit("%s: the floor writes other bytes than mailsift, e.g. %s"
                                 % (config, ", ".join(problems[:5])))
                    print("%s: the floor writes mailsift's bytes" % config, flush=True)
                    clean(os.path.join(run, "ours"))
                clean(os.path.join(run, "out"))
        # One untimed copy first: the first writes after the data were made are not typical.
        timed(["cat", box], run, stdout_path=copy)
        clean(copy)
        for rep in range(args.reps):
            wall, rss = timed(["cat", box], run, stdout_path=copy)
            record("", "copy", wall, rss)
            clean(copy)
            for config in configs:
                ini = os.path.join(run, "mailsift.INI")
                shutil.copyfile(os.path.join(HERE, "config", config + ".INI"), ini)
                wall, rss = timed([binary, box], run, stdout_path=progress)
                record(config, "mailsift", wall, rss)
                notes[config] = "%d files in %d directories" % tree_size(os.path.join(run, "out"))
                # The proof of that run, on what it wrote: it must find every mail (status 0).
                wall, rss = timed([binary, "--verify", box], run)
                record(config, "mailsift --verify", wall, rss)
                clean(os.path.join(run, "out"))
                clean(progress)
                wall, rss = timed([binary, box], run)
                record(config, "mailsift, stdout /dev/null", wall, rss)
                clean(os.path.join(run, "out"))
                if args.floor:
                    for tool, flags in FLOORS:
                        wall, rss = timed([os.path.abspath(args.floor)] + flags
                                          + [box, paths[config]], run, stdout_path=progress)
                        record(config, tool, wall, rss)
                        clean(os.path.join(run, "out"))
                        clean(progress)
                if peers and not args.no_peers:
                    peer = os.path.join(run, "py")
                    os.makedirs(peer)
                    wall, rss = timed([sys.executable, os.path.join(HERE, "route.py"), ini, box],
                                      peer)
                    record(config, "route.py", wall, rss)
                    clean(peer)
            # The export of the whole mailbox to one mbox: one pass over it, every mail made
            # standard, beside the copy of the same bytes.
            export = os.path.join(run, "export")
            shutil.copyfile(os.path.join(HERE, "config", configs[0] + ".INI"),
                            os.path.join(run, "mailsift.INI"))
            wall, rss = timed([binary, "--export", "mbox", "-o" + export + os.sep, box], run)
            record("", "mailsift --export mbox", wall, rss)
            clean(export)
            if not args.no_peers:
                split = os.path.join(run, "split")
                os.makedirs(split)
                wall, rss = timed(["git", "mailsplit", "--keep-cr", "-o" + split, mbox], run)
                record("", "git mailsplit", wall, rss)
                clean(split)
            print("  %d mails: repetition %d of %d done" % (mails, rep + 1, args.reps), flush=True)
        for (config, tool), (walls, rsss) in results.items():
            rows.append((mails, config, tool, walls, rsss, size, notes.get(config, "")))
        clean(run)
        for p in paths.values():
            clean(p)
    return rows


def plain_runs(binary, work, reps):
    """The peak RSS of the runs that hold no mailbox's bytes: what the binary and its libraries
    take (--version), and the shipped example's sort; the largest of the repetitions."""
    examples = os.path.join(HERE, "..", "examples")
    run = os.path.join(work, "plain")
    lines = []
    for what, argv in (("mailsift --version", [binary, "--version"]),
                       ("mailsift INBOX.TXT (the shipped example)", [binary, "INBOX.TXT"])):
        rsss = []
        for _ in range(reps):
            clean(run)
            os.makedirs(run)
            for name in ("mailsift.INI", "INBOX.TXT"):
                shutil.copyfile(os.path.join(examples, name), os.path.join(run, name))
            rsss.append(timed(argv, run)[1])
        lines.append("peak RSS of %s: %d KiB (runs: %s)" % (what, max(rsss), " ".join(map(str, rsss))))
    clean(run)
    return lines


def tables(rows, sizes, configs):
    """The lines of the full table, the growth figures and the ratios of one file system."""
    header = ("| mails | MB | config | tool | median s | runs s | mails/s | MB/s | peak RSS KiB "
              "| x copy | output |")
    lines = [header, "|" + "---|" * 11]
    medians = {}
    for mails, config, tool, walls, rsss, size, note in rows:
        medians[(mails, config, tool)] = statistics.median(walls)
    for mails, config, tool, walls, rsss, size, note in rows:
        m = medians[(mails, config, tool)]
        base = medians[(mails, "", "copy")]
        lines.append("| %d | %.0f | %s | %s | %.3f | %s | %.0f | %.0f | %d | %.2f | %s |" % (
            mails, size / 1e6, config or "-", tool, m, " ".join("%.3f" % w for w in walls),
            mails / m, size / 1e6 / m, max(rsss), m / base, note if tool == "mailsift" else ""))
    if len(sizes) >= 2:
        small, large = min(sizes), max(sizes)
        lines.append("")
        for config in configs:
            t = medians.get((large, config, "mailsift")), medians.get((small, config, "mailsift"))
            if t[0] and t[1]:
                lines.append("growth %s: %d mails take %.2fx the time of %d mails" % (
                    config, large, t[0] / t[1], small))
        for config in configs:
            t = medians.get((large, config, "mailsift --verify")), medians.get((small, config, "mailsift --verify"))
            if t[0] and t[1]:
                lines.append("growth %s --verify: %d mails take %.2fx the time of %d mails" % (
                    config, large, t[0] / t[1], small))
        c = medians[(large, "", "copy")] / medians[(small, "", "copy")]
        lines.append("growth copy: %.2fx" % c)
    # Every ratio of one run side by side: to the copy, to the floor of the design, and
    # mailsift against git mailsplit.
    lines.append("")
    ours_rows = ("mailsift", "mailsift, stdout /dev/null")
    floors = tuple(tool for tool, _ in FLOORS)
    lines.append("| mails | config | " + " | ".join(t + " x copy" for t in ours_rows + floors)
                 + " | mailsift x floor kept open | mailsift x floor safe making"
                 " | git mailsplit x copy | git mailsplit / mailsift |")
    lines.append("|" + "---|" * (6 + len(ours_rows) + len(floors)))

    def ratio(a, b):
        return "%.2f" % (a / b) if a and b else "-"

    for mails in sizes:
        base = medians[(mails, "", "copy")]
        split = medians.get((mails, "", "git mailsplit"))
        for config in configs:
            ours = medians[(mails, config, "mailsift")]
            cells = [medians.get((mails, config, tool)) for tool in ours_rows + floors]
            lines.append("| %d | %s | %s | %s | %s | %s | %s |" % (
                mails, config, " | ".join(ratio(c, base) for c in cells),
                ratio(ours, medians.get((mails, config, "floor kept open"))),
                ratio(ours, medians.get((mails, config, "floor safe making"))),
                ratio(split, base), ratio(split, ours)))
    # The verification beside the run that sorted the same mails (the target: at most 1.5x).
    lines.append("")
    lines.append("| mails | config | mailsift s | mailsift --verify s | --verify x mailsift "
                 "| --verify peak RSS KiB |")
    lines.append("|" + "---|" * 6)
    for mails in sizes:
        for config in configs:
            run_s = medians.get((mails, config, "mailsift"))
            verify_s = medians.get((mails, config, "mailsift --verify"))
            rss = [max(r[4]) for r in rows if r[:3] == (mails, config, "mailsift --verify")]
            if run_s and verify_s:
                lines.append("| %d | %s | %.3f | %.3f | %.2f | %s |" % (
                    mails, config, run_s, verify_s, verify_s / run_s, rss[0] if rss else "-"))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sizes", default="20000,200000")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--configs", default="simple,worst")
    ap.add_argument("--work", default=None)
    ap.add_argument("--disk", default=None,
                    help="a directory on a disk file system: the table again, measured there")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--no-verify", action="store_true")
    ap.add_argument("--floor", help="the binary built from bench/floor.cc")
    ap.add_argument("--report", default=os.path.join("build-bench", "results.md"))
    args = ap.parse_args()

    binary = os.path.abspath(args.binary)
    work = os.path.abspath(args.work or default_work())
    sizes = [int(s) for s in args.sizes.split(",")]
    configs = args.configs.split(",")
    os.makedirs(work, exist_ok=True)
    lines = ["machine: " + machine(), "file system: " + fs_of(work),
             "binary: " + binary, "repetitions: %d (median shown)" % args.reps, ""]
    print("\n".join(lines), flush=True)

    if not args.no_verify:
        box, _ = ensure_data(work, min(sizes))
        subprocess.run([sys.executable, os.path.join(HERE, "verify_routing.py"), "--binary", binary,
                        "--mailbox", box, "--work", os.path.join(work, "verify")]
                       + sum((["--config", c] for c in configs), []), check=True)

    lines += plain_runs(binary, work, args.reps) + [""]
    lines += tables(measure(args, binary, work, sizes, configs, True), sizes, configs)
    if args.disk:
        disk = os.path.abspath(args.disk)
        os.makedirs(disk, exist_ok=True)
        lines += ["", "The same on a disk file system: " + fs_of(disk), ""]
        print("measuring again on " + fs_of(disk), flush=True)
        lines += tables(measure(args, binary, disk, sizes, configs, False, data_from=work),
                        sizes, configs)
        shutil.rmtree(os.path.join(disk, "data"), ignore_errors=True)
    print("\n".join(lines[5:]))
    os.makedirs(os.path.dirname(os.path.abspath(args.report)), exist_ok=True)
    with open(args.report, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\nreport written to " + args.report)


if __name__ == "__main__":
    main()
