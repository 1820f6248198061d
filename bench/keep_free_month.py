#!/usr/bin/env python3
"""A simulated month of --keep-free on a small file system of its own.

An installation (bin/ beside log/) whose log/ is a loop-mounted ext4 image
(default 128 MiB) lives through DAYS faked days. A web server writes its
three live logs, another service writes a log of its own per day, and one
day brings ten times the traffic. cleanlogs runs RUNS times a day under
faketime: the first run of a day with the rotation and the compression
(`--compress --keep-free=FLOOR 7 true`), the others with the budget alone
(`--keep-free=FLOOR 7`). Two processes hold logs open all along: a slow
shipper reads the dated access log of five days before (a log the budget
would take first), and a worker keeps an old log of its own open.

Before each run the traffic since the last one is written, each file with
the faked time as its last write; a write that finds the disk full is
counted as lost. After each run the script checks that
  - the floor holds, or else the report says "Failed to keep" and no entry
    the budget may delete is left (a regular *.log* file with one name,
    not live, not held, last written after the age limit);
  - every file a process holds is still there.
It prints the mount it ran on, one line per run where the budget acted,
and a summary (KEEP_FREE_MONTH_DEBUG=1: the report and the directory at
the first violation, and stop). Needs root (the loop mount), faketime and
mkfs.ext4.

    bench/keep_free_month.py [--binary PATH] [--days 30] [--runs 4]
                             [--image-mb 128] [--floor 30%] [--spike-day 12]
"""

import argparse
import errno
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

LIVE = ["httpd_access.log", "httpd_error.log", "httpd_relay.log"]
MIB = 1 << 20
# The tool's age limit: DAYS times 200.6 units of 2^32 ticks of 100 ns.
DAY_UNITS = 200.6


def log_block(seed, size):
    """`size` bytes of access-log lines, varied enough to compress as logs do."""
    rng = random.Random(seed)
    lines = []
    total = 0
    while total < size:
        line = (f"10.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)} - - "
                f"[01/Nov/2026:{rng.randrange(24):02}:{rng.randrange(60):02}:{rng.randrange(60):02}"
                f" +0000] \"GET /shop/item/{rng.randrange(100000)} HTTP/1.1\" "
                f"{200 if rng.randrange(8) else 404} {rng.randrange(50000)} \"-\" \"Mozilla/5.0\"\n")
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()[:size]


class Writer:
    """Appends traffic to the files of log/, counting what a full disk refuses."""

    def __init__(self, log):
        self.log = log
        self.block = log_block(1, MIB)
        self.lost = 0
        self.full_intervals = 0

    def append(self, name, size, when):
        path = os.path.join(self.log, name)
        if name in LIVE and not os.path.exists(path):
            # Created at the faked time, as the fresh-log step records it
            # (the kernel's birth time is the real one).
            with open(path, "ab"):
                pass
            ticks = (int(when) + 11644473600) * 10**7
            os.setxattr(path, "user.cleanlogs.created", str(ticks).encode())
        written = 0
        try:
            with open(path, "ab") as f:
                while written < size:
                    chunk = self.block[: min(len(self.block), size - written)]
                    f.write(chunk)
                    f.flush()
                    written += len(chunk)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
            self.lost += size - written
            return False
        finally:
            if os.path.exists(path):
                os.utime(path, (when, when))
        return True


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize, st.f_blocks * st.f_frsize


def floor_bytes(amount, size):
    if amount.endswith("%"):
        share = int(amount[:-1])
        return -(-size * share // 100)
    units = {"K": 10, "M": 20, "G": 30, "T": 40}
    if amount[-1].upper() in units:
        return int(amount[:-1]) << units[amount[-1].upper()]
    return int(amount)


def deletable(log, limit, held):
    """What the budget may still delete: regular *.log* files with one name,
    not live, not held, last written after the age limit."""
    left = []
    for name in os.listdir(log):
        if ".log" not in name.lower() or name.lower() in LIVE or name in held:
            continue
        st = os.lstat(os.path.join(log, name))
        if not os.path.isfile(os.path.join(log, name)) or os.path.islink(os.path.join(log, name)):
            continue
        if st.st_nlink != 1 or st.st_mtime < limit:
            continue
        left.append(name)
    return left


def mount_line(path):
    out = subprocess.run(["findmnt", "-n", "-o", "SOURCE,FSTYPE,SIZE,OPTIONS", "--target", path],
                         capture_output=True, text=True, check=False).stdout.strip()
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "ci", "cleanlogs"))
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--runs", type=int, default=4, help="runs a day")
    parser.add_argument("--image-mb", type=int, default=128)
    parser.add_argument("--floor", default="30%")
    parser.add_argument("--spike-day", type=int, default=12)
    parser.add_argument("--access-mb", type=float, default=6.0, help="access log per normal day")
    parser.add_argument("--app-mb", type=float, default=5.0, help="the other service's log per day")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for tool in ("faketime", "mkfs.ext4", "findmnt"):
        if shutil.which(tool) is None:
            sys.exit(f"keep_free_month: {tool} is needed")
    if os.geteuid() != 0:
        sys.exit("keep_free_month: needs root for the loop mount")

    root = tempfile.mkdtemp(prefix="cleanlogs-month.")
    log = os.path.join(root, "log")
    bin_dir = os.path.join(root, "bin")
    os.mkdir(log)
    os.mkdir(bin_dir)
    image = os.path.join(root, "fs.img")
    subprocess.run(["truncate", "-s", f"{args.image_mb}M", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, log], check=True)
    held = {}  # name -> the process holding it open
    try:
        print(f"mount: {mount_line(log)} on {log}")
        print(f"cleanlogs: {binary}; {args.days} days, {args.runs} runs a day, "
              f"--keep-free={args.floor}, day {args.spike_day} with ten times the traffic")
        start = datetime(2026, 11, 1, tzinfo=timezone.utc)
        writer = Writer(log)

        def hold(name):
            path = os.path.join(log, name)
            if not os.path.exists(path):
                return
            f = open(path, "rb")
            held[name] = subprocess.Popen(["sleep", "infinity"], stdin=f)
            f.close()

        def release(name):
            process = held.pop(name, None)
            if process:
                process.kill()
                process.wait()

        # The worker's own log, open all month, and written now and then.
        t0 = start.timestamp()
        writer.append("worker.log", MIB, t0)
        hold("worker.log")

        stats = {"runs": 0, "acted": 0, "held_after": 0, "not_met": 0, "not_met_justified": 0,
                 "violations": 0, "held_lost": 0, "budget_deleted": 0, "budget_failed": 0,
                 "swept": 0, "compress_retried": 0, "max_seconds": 0.0, "min_free_before": None}
        interval = 86400 // args.runs
        last = t0
        for day in range(args.days):
            factor = 10 if day == args.spike_day else 1
            for run in range(args.runs):
                t_run = t0 + day * 86400 + run * interval + 300
                # The traffic since the last run, each file written up to
                # a minute before the run.
                share = (t_run - last) / 86400
                when = t_run - 60
                full = False
                full |= not writer.append("httpd_access.log", int(args.access_mb * MIB * share * factor), when)
                full |= not writer.append("httpd_error.log", int(0.05 * MIB * share * factor), when)
                full |= not writer.append("httpd_relay.log", int(0.02 * MIB * share * factor), when)
                app = "app_" + datetime.fromtimestamp(when, timezone.utc).strftime("%Y%m%d") + ".log"
                full |= not writer.append(app, int(args.app_mb * MIB * share * factor), when)
                if run == 0:
                    writer.append("worker.log", 64 * 1024, when)
                writer.full_intervals += full
                last = t_run
                available, size = free_bytes(log)
                floor = floor_bytes(args.floor, size)
                if stats["min_free_before"] is None or available < stats["min_free_before"]:
                    stats["min_free_before"] = available

                rotate = run == 0
                words = ["--keep-free=" + args.floor, "7"]
                if rotate:
                    words = ["--compress"] + words + ["true"]
                faked = datetime.fromtimestamp(t_run, timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
                before = set(os.listdir(log))
                env = dict(os.environ, TZ="UTC", NO_FAKE_STAT="1", FAKETIME_DONT_FAKE_MONOTONIC="1")
                began = time.monotonic()
                result = subprocess.run(["faketime", faked, binary] + words, cwd=bin_dir, env=env,
                                        capture_output=True, text=True, check=False)
                seconds = time.monotonic() - began
                stats["max_seconds"] = max(stats["max_seconds"], seconds)
                stats["runs"] += 1
                reports = sorted(n for n in set(os.listdir(log)) - before if n.endswith("Tarnwick.log"))
                report = ""
                for name in reports:
                    path = os.path.join(log, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        report += f.read()
                    os.utime(path, (t_run, t_run))
                if result.stderr:
                    print(f"  stderr: {result.stderr.strip()}")

                lines = report.splitlines()
                acted = any(l.startswith("keep free [") for l in lines)
                in_budget = False
                deleted = failed = 0
                for l in lines:
                    if l.startswith("keep free ["):
                        in_budget = True
                    elif l.startswith("Keep free: deleted ["):
                        in_budget = False
                        deleted += int(re.match(r"Keep free: deleted \[(\d+)\]", l).group(1))
                    elif in_budget and l.startswith("Delete : "):
                        failed += 1
                    elif l.startswith("Delete ["):
                        stats["swept"] += int(re.match(r"Delete \[(\d+)\]", l).group(1))
                not_met = any(l.startswith("Failed to keep ") for l in lines)
                if acted:
                    stats["acted"] += 1
                    budget_at = next(i for i, l in enumerate(lines) if l.startswith("keep free ["))
                    if any(l.startswith("Compress [") for l in lines[budget_at:]):
                        stats["compress_retried"] += 1
                stats["budget_deleted"] += deleted
                stats["budget_failed"] += failed

                after, _ = free_bytes(log)
                limit = t_run - 7 * DAY_UNITS * (1 << 32) / 1e7
                # This run's report is written after the budget.
                left = deletable(log, limit, set(held) | set(reports))
                violation = None
                if after >= floor:
                    stats["held_after"] += 1
                elif not_met:
                    stats["not_met"] += 1
                    if not left:
                        stats["not_met_justified"] += 1
                    else:
                        violation = f"floor not met, yet {len(left)} deletable left: {left}"
                else:
                    violation = f"{after} free below the floor {floor}, no failure line"
                if violation:
                    stats["violations"] += 1
                    print(f"  VIOLATION: {violation}")
                    if os.environ.get("KEEP_FREE_MONTH_DEBUG"):
                        print(report)
                        subprocess.run(["ls", "-las", "--time-style=+%F %T", log], check=False)
                        sys.exit(2)
                for name in held:
                    if not os.path.exists(os.path.join(log, name)):
                        stats["held_lost"] += 1
                        print(f"  HELD FILE GONE: {name}")
                if acted or not_met:
                    print(f"day {day:2} run {run}: {available / MIB:6.1f} MiB free before, "
                          f"{after / MIB:6.1f} after (floor {floor / MIB:.1f}), budget deleted "
                          f"{deleted}, {failed} held, status {result.returncode}"
                          f"{', FLOOR NOT MET' if not_met else ''} ({seconds:.2f} s)")

                if rotate:
                    # The slow shipper moves on to the dated access log of
                    # five days before.
                    for name in [n for n in held if n.startswith("httpd_access_")]:
                        release(name)
                    target = "httpd_access_" + (datetime.fromtimestamp(t_run, timezone.utc) -
                                                timedelta(days=5)).strftime("%Y%m%d") + ".log"
                    hold(target)

        print()
        print(f"runs {stats['runs']}; the budget acted in {stats['acted']}; after the run the floor "
              f"held in {stats['held_after']}, was not met in {stats['not_met']} "
              f"({stats['not_met_justified']} with nothing deletable left); violations "
              f"{stats['violations']}")
        print(f"entries deleted by the budget {stats['budget_deleted']} (held, refused: "
              f"{stats['budget_failed']}); by the sweep {stats['swept']}; compressions after the "
              f"budget {stats['compress_retried']}")
        print(f"held files deleted: {stats['held_lost']}; least free before a run "
              f"{stats['min_free_before'] / MIB:.1f} MiB; intervals in which a write found the disk "
              f"full {writer.full_intervals}, bytes lost {writer.lost}; slowest run "
              f"{stats['max_seconds']:.2f} s")
        return 1 if stats["violations"] or stats["held_lost"] else 0
    finally:
        for name in list(held):
            release(name)
        subprocess.run(["umount", log], check=False)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
