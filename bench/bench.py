#!/usr/bin/env python3
"""Times KORLEX against the cost of reading the database once.

For each board size the script writes a board with mkboard (fixed seed; a
board already there is reused), puts its files in the file cache in a known
form (see settle_cache), then runs, alternating in one loop,
the baseline `cat ALLFILES.DAT ALLFILES.IX > /dev/null` and the KORLEX runs
(no switch; /O2 /L2; /A3650; /V with standard error to /dev/null). Every run
goes through bench_runner, which reports the wall time, getrusage's peak
resident set and the highest RssAnon of the child.

The table (median wall time, entries per second, ratio KORLEX / baseline,
peak RssAnon, peak total RSS) is printed and written as one section of a
Markdown file; other sections of that file are kept, so "before" and "after"
stay side by side. Nothing is asserted about time; the script fails only
when a run fails or a run's listing differs between repetitions.
"""

import argparse
import datetime
import hashlib
import json
import os
import random
import re
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SEED = 1
# A fixed "today" (2023-11-14), so that /A3650 selects the same entries on
# every run and every day.
SOURCE_DATE_EPOCH = "1700000000"

RUNS = [
    ("baseline: cat DAT IX", None),
    ("korlex", []),
    ("korlex /O2 /L2", ["/O2", "/L2"]),
    ("korlex /A3650", ["/A3650"]),
    ("korlex /V (stderr to /dev/null)", ["/V"]),
]


def fail(message):
    sys.stderr.write("bench: %s\n" % message)
    sys.exit(1)


def make_board(mkboard, folder, entries):
    """Writes the board of `entries` entries into folder, unless the stamp
    left by an earlier run says it is already there."""
    stamp = os.path.join(folder, "board.stamp")
    want = "entries=%d seed=%d\n" % (entries, SEED)
    names = ["ALLFILES.DAT", "ALLFILES.IX", "FILEAREA.DAT"]
    if os.path.exists(stamp) and all(
            os.path.exists(os.path.join(folder, n)) for n in names):
        with open(stamp) as f:
            if f.read() == want:
                return
    os.makedirs(folder, exist_ok=True)
    subprocess.run([mkboard, "--generate", str(entries), "--seed", str(SEED),
                    "--quiet", folder], check=True)
    with open(stamp, "w") as f:
        f.write(want)


# How the board's files are held in the file cache, which changes the
# baseline's cost and KORLEX's alike: a file read in order is kept in pages
# of up to 2 MiB where the file system allows (as a database read from the
# disk in one go), one read a page at a time in no order in pages of 4 KiB
# (as one written or read a record at a time, as a board's software does).
CACHE_STATES = {
    "random": "4 KiB pages (read at random)",
    "ordered": "large pages (read in order)",
}


def settle_cache(folder, state):
    """Drops the board's files from the file cache and reads every page of
    them back in the way `state` names: the cache is then warm."""
    for name in ("ALLFILES.DAT", "ALLFILES.IX", "FILEAREA.DAT"):
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        try:
            os.fsync(fd)  # only pages written back can be dropped
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            if state == "ordered":
                while os.read(fd, 1 << 20):
                    pass
            else:
                size = os.fstat(fd).st_size
                pages = list(range((size + 4095) // 4096))
                random.Random(SEED).shuffle(pages)
                with ThreadPoolExecutor(16) as pool:
                    list(pool.map(lambda page: os.pread(fd, 1, page * 4096),
                                  pages, chunksize=256))
        finally:
            os.close(fd)


def run_once(runner, korlex, folder, switches):
    if switches is None:
        cmd = ["cat", "ALLFILES.DAT", "ALLFILES.IX"]
    else:
        cmd = [korlex] + switches
    env = dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)
    out = subprocess.run(
        [runner, "--cwd", folder, "--stdout", "/dev/null", "--stderr",
         "/dev/null", "--"] + cmd,
        check=True, capture_output=True, text=True, env=env).stdout
    fields = dict(re.findall(r"(\w+)=(-?\d+)", out))
    if "status" not in fields:
        fail("runner gave no result for %s: %r" % (cmd, out))
    result = {k: int(v) for k, v in fields.items()}
    if result["status"] != 0:
        fail("%s in %s ended with status %d" % (" ".join(cmd), folder,
                                                 result["status"]))
    if switches is not None:
        with open(os.path.join(folder, "FILES.BBS"), "rb") as f:
            result["listing"] = hashlib.sha256(f.read()).hexdigest()
    return result


def tree_description(folder, results):
    """The results' words for the tree: ', tree at <commit>', followed by
    ' plus working changes' when tracked files other than the results file
    differ from the commit; empty outside a checkout."""
    def git(*args):
        return subprocess.run(["git"] + list(args), capture_output=True,
                              text=True, cwd=folder)
    try:
        rev = git("rev-parse", "--short", "HEAD")
        top = git("rev-parse", "--show-toplevel")
        status = git("status", "--porcelain", "--untracked-files=no")
    except OSError:
        return ""
    if rev.returncode != 0 or top.returncode != 0:
        return ""
    changed = [line[3:] for line in status.stdout.splitlines()]
    own = os.path.relpath(results, top.stdout.strip())
    dirty = any(path != own for path in changed)
    return ", tree at %s%s" % (rev.stdout.strip(),
                               " plus working changes" if dirty else "")


def bench_board(runner, korlex, folder, entries, cache, reps):
    samples = {label: [] for label, _ in RUNS}
    for _ in range(reps):
        for label, switches in RUNS:
            samples[label].append(run_once(runner, korlex, folder, switches))
    rows = []
    base = statistics.median(s["wall_ns"] for s in samples[RUNS[0][0]])
    for label, switches in RUNS:
        runs = samples[label]
        listings = {s.get("listing") for s in runs}
        if len(listings) != 1:
            fail("%s on %d entries wrote different listings" % (label,
                                                                 entries))
        wall = statistics.median(s["wall_ns"] for s in runs)
        rows.append({
            "entries": entries,
            "cache": cache,
            "run": label,
            "median_ms": wall / 1e6,
            "user_ms": statistics.median(s["user_us"] for s in runs) / 1e3,
            "sys_ms": statistics.median(s["sys_us"] for s in runs) / 1e3,
            "entries_per_s": entries / (wall / 1e9),
            "ratio": wall / base,
            "rss_anon_kib": max(s["rss_anon_kb"] for s in runs),
            "rss_kib": max(max(s["maxrss_kb"], s["hwm_kb"]) for s in runs),
            "listing_sha256": listings.pop(),
        })
    return rows


def table(rows):
    lines = [
        "| entries | file cache | run | median wall ms | user ms | sys ms |"
        " entries/s | ratio to cat | peak RssAnon KiB | peak RSS KiB |",
        "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in rows:
        lines.append(
            "| %d | %s | %s | %.1f | %.1f | %.1f | %s | %.2f | %d | %d |" %
            (r["entries"], CACHE_STATES[r["cache"]], r["run"],
             r["median_ms"], r["user_ms"], r["sys_ms"],
             "{:,.0f}".format(r["entries_per_s"]), r["ratio"],
             r["rss_anon_kib"], r["rss_kib"]))
    return "\n".join(lines)


def write_section(path, label, body):
    """Replaces the section `## label` of the Markdown file at path (or
    appends it), keeping every other section."""
    head = "# KORLEX benchmark\n\nWritten by `make bench` (bench/bench.py).\n"
    text = head
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
    parts = re.split(r"(?m)^(?=## )", text)
    title = "## %s\n" % label
    section = title + "\n" + body.rstrip("\n") + "\n\n"
    for i, part in enumerate(parts):
        if part.startswith(title):
            parts[i] = section
            break
    else:
        if not parts[-1].endswith("\n\n"):
            parts[-1] = parts[-1].rstrip("\n") + "\n\n"
        parts.append(section)
    with open(path, "w") as f:
        f.write("".join(parts).rstrip("\n") + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="Release build directory")
    p.add_argument("--entries", default="10000,100000,1000000")
    p.add_argument("--reps", type=int, default=7)
    p.add_argument("--results", required=True, help="Markdown file to write")
    p.add_argument("--label", default="latest")
    p.add_argument("--json", help="also write the rows as JSON here")
    p.add_argument("--cache", default=",".join(CACHE_STATES),
                   help="file cache states to measure in: random, ordered")
    args = p.parse_args()

    build = os.path.abspath(args.build)
    korlex = os.path.join(build, "src/driver/korlex")
    mkboard = os.path.join(build, "tools/mkboard/mkboard")
    runner = os.path.join(build, "bench/bench_runner")
    for tool in (korlex, mkboard, runner):
        if not os.access(tool, os.X_OK):
            fail("%s is missing; build it first" % tool)

    caches = args.cache.split(",")
    for cache in caches:
        if cache not in CACHE_STATES:
            fail("unknown file cache state %r" % cache)

    rows = []
    for entries in [int(n) for n in args.entries.split(",")]:
        folder = os.path.join(build, "bench-boards", "b%d" % entries)
        make_board(mkboard, folder, entries)
        for cache in caches:
            settle_cache(folder, cache)
            for label, switches in RUNS:  # one untimed round
                run_once(runner, korlex, folder, switches)
            board_rows = bench_board(runner, korlex, folder, entries, cache,
                                     args.reps)
            rows += board_rows
            print(table(board_rows), flush=True)

    now = datetime.datetime.now().astimezone()
    tree = tree_description(os.path.dirname(os.path.abspath(__file__)),
                            os.path.abspath(args.results))
    body = ("%s, %d cores, %d runs per figure (median), board seed %d, "
            "SOURCE_DATE_EPOCH=%s%s.\n\n%s\n" %
            (now.strftime("%Y-%m-%d %H:%M %Z"), os.cpu_count(), args.reps,
             SEED, SOURCE_DATE_EPOCH,
             tree,
             table(rows)))
    write_section(args.results, args.label, body)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    print("bench: results written to %s (section \"%s\")" %
          (args.results, args.label))


if __name__ == "__main__":
    main()
