#!/usr/bin/env python3
"""collection_bench.py: a web archive collection read by swftext, side by
side in one run: the scan before and after (and warcio.js iterating the
same archives), the index against the scan, -j scaling, peak memory, and
Dask on a LocalCluster against swftext -j.

    bench/collection_bench.py --swftext build/bench/bin/swftext \\
        --before /tmp/kx_before/build/bench/bin/swftext \\
        --collection /tmp/kx_collection [--warcio DIR] [--runs 3]

The collection is what bench/make_collection writes (WARC files,
collection.cdx, collection.cdxj); --before is a swftext built from the
tree before the change (git archive main | tar -x -C /tmp/kx_before);
--warcio a folder with node_modules/warcio. Prints a Markdown table of
medians and leaves results.json in the collection folder."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

WARCIO_ITERATE = r"""
import fs from "node:fs";
import { WARCParser } from "warcio";
let records = 0;
for (const path of process.argv.slice(2)) {
  const parser = new WARCParser(fs.createReadStream(path));
  for await (const record of parser) {
    records++;
    if (record.warcType === "response") await record.readFully(true);
  }
}
console.log(records);
"""

DASK_RUN = r"""
import json, sys, time
import distributed, kx_swf.dask
source, workers = sys.argv[1], int(sys.argv[2])
with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                              processes=True, dashboard_address=None,
                              silence_logs=40) as cluster, \
        distributed.Client(cluster) as client:
    client.run(lambda: __import__("kx_swf")._capi.library() and None)
    paths = json.loads(source) if source.startswith("[") else source
    start = time.monotonic()
    count = kx_swf.dask.read_archives(paths, client).count().compute()
    print(json.dumps({"seconds": time.monotonic() - start, "count": count}))
"""


def timed(command, cwd=None, env=None):
    """(seconds, peak RSS in MB, stdout) of one run."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, cwd=cwd, env=env)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"failed: {' '.join(map(str, command))}")
    return seconds, usage.ru_maxrss / 1024, out


def median_of(runs, command, **kwargs):
    results = [timed(command, **kwargs) for _ in range(runs)]
    seconds = statistics.median(r[0] for r in results)
    peak = max(r[1] for r in results)
    return seconds, peak, results[0][2]


def paired(runs, first, second):
    """Medians of two commands run in turn (ABAB...), so that the load of
    a shared machine falls on both alike."""
    a, b = [], []
    for _ in range(runs):
        a.append(timed(first))
        b.append(timed(second))
    return [(statistics.median(r[0] for r in results),
             max(r[1] for r in results)) for results in (a, b)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swftext", required=True)
    parser.add_argument("--before")
    parser.add_argument("--collection", required=True, type=Path)
    parser.add_argument("--warcio", type=Path)
    parser.add_argument("--pythonpath")
    # Debian's interpreter, which has Debian's dask and distributed.
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    folder = args.collection
    archives = sorted(str(p) for p in folder.glob("*.warc.gz"))
    size = sum(os.path.getsize(p) for p in archives)
    cdxj, cdx = str(folder / "collection.cdxj"), str(folder / "collection.cdx")
    entries = sum(1 for _ in open(cdxj))
    # Every response has a request before it, and each file a warcinfo.
    records = 2 * entries + len(archives)
    rows = []
    results = {"bytes": size, "records": records, "archives": len(archives),
               "entries": entries}

    def row(name, seconds, peak, jobs, work_bytes=size, work_records=records):
        rate = work_bytes / seconds / 1e6
        rows.append((name, seconds, rate, work_records / seconds,
                     rate / jobs, peak))
        results[name] = {"seconds": seconds, "mb_s": rate,
                         "records_s": work_records / seconds,
                         "peak_mb": peak, "jobs": jobs}
        print(f"{name}: {seconds:.2f} s", file=sys.stderr)

    swftext = [args.swftext, "-q", "--jsonl"]
    scan = {}
    for jobs in (1, 2, 4, 8):
        after = [*swftext, "-j", str(jobs), *archives]
        if args.before and jobs in (1, 8):
            (sb, pb), (s, p) = paired(
                args.runs,
                [args.before, "-q", "--jsonl", "-j", str(jobs), *archives],
                after)
            row(f"scan before, -j {jobs}", sb, pb, jobs)
        else:
            s, p, _ = median_of(args.runs, after)
        scan[jobs] = s
        row(f"scan, -j {jobs}", s, p, jobs)
    if args.warcio:
        script = args.warcio / "iterate.mjs"
        script.write_text(WARCIO_ITERATE)
        s, p, _ = median_of(1, ["node", str(script), *archives],
                            cwd=args.warcio)
        row("warcio.js iterating, 1 process", s, p, 1)
    def before_and_after(name, arguments, jobs):
        """The run after, and before it in turn when --before is given."""
        after = [*swftext, "-j", str(jobs), *arguments]
        if not args.before:
            s, p, _ = median_of(args.runs, after)
        else:
            (sb, pb), (s, p) = paired(
                args.runs,
                [args.before, "-q", "--jsonl", "-j", str(jobs), *arguments],
                after)
            row(f"{name} before, -j {jobs}", sb, pb, jobs)
        row(f"{name}, -j {jobs}", s, p, jobs)
        return s

    for jobs in (1, 2, 4, 8):
        s = before_and_after("index (CDXJ, swf)", ["--index", cdxj], jobs)
        results[f"index speed-up, -j {jobs}"] = scan[jobs] / s
    s, p, _ = median_of(args.runs, [*swftext, "-j", "8", "--index", cdx])
    row("index (wget CDX, swf), -j 8", s, p, 8)
    s, p, _ = median_of(args.runs, [*swftext, "-j", "8", "--no-dedup",
                                    "--index", cdxj])
    row("index (CDXJ, swf, --no-dedup), -j 8", s, p, 8)
    for jobs in (1, 2, 4, 8):
        before_and_after("index (wget CDX, all records)",
                         ["--index", cdx, "--index-select", "all"], jobs)
    half = archives[:len(archives) // 2]
    s, p, _ = median_of(1, [*swftext, "-j", "8", *half])
    row("scan, -j 8, half the archives", s, p, 8,
        work_bytes=sum(os.path.getsize(a) for a in half),
        work_records=records // 2)
    if args.pythonpath:
        env = dict(os.environ, PYTHONPATH=args.pythonpath)
        for name, source in (("index", cdxj), ("archives", json.dumps(archives))):
            _, p, out = timed([args.python, "-c", DASK_RUN, source, "4"],
                              env=env)
            dask = json.loads(out)
            row(f"Dask LocalCluster, 4 processes, by {name}", dask["seconds"],
                p, 4)
            command = ([*swftext, "-j", "4", "--no-dedup", "--index", cdxj]
                       if name == "index" else [*swftext, "-j", "4", *archives])
            s, p, _ = median_of(1, command)
            row(f"swftext -j 4, by {name}" +
                (" (--no-dedup)" if name == "index" else ""), s, p, 4)

    (folder / "results.json").write_text(json.dumps(results, indent=2))
    print(f"{len(archives)} archives, {size / 1e9:.2f} GB, {records} records, "
          f"{entries} index entries\n")
    print("| run | s | MB/s | records/s | MB/s per job | peak MB |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for name, seconds, rate, per_s, per_job, peak in rows:
        print(f"| {name} | {seconds:.2f} | {rate:.0f} | {per_s:,.0f} | "
              f"{per_job:.0f} | {peak:.0f} |")
    for jobs in (1, 2, 4, 8):
        print(f"\nindex against scan, -j {jobs}: "
              f"{results[f'index speed-up, -j {jobs}']:.1f}x", end="")
    print()


if __name__ == "__main__":
    main()
