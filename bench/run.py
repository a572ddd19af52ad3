#!/usr/bin/env python3
"""run.py: the benchmark run behind bench/run.sh.

Makes the movies (once; they stay in the cache folder), then:
  1. times every case of kx_bench in one process, repetitions interleaved at
     random, so that each figure and its baseline are measured side by side;
  2. runs every case again alone in a process of its own, one iteration, for
     its peak resident size (ru_maxrss of that process, from wait4);
  3. runs swftext over each movie as a user would (time and peak RSS, beside
     `cat` of the same file), and over two sizes of a large CWS movie;
  4. runs swftext over a batch of small movies at several -j, and a plain CPU
     job in parallel copies, to see how many cores the machine really has.
Prints the summary and writes results.json and results.md beside the movies.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def sizes(quick):
    if quick:
        return dict(mixed=32, text=16, html=8, batch=1000, large=(48, 160))
    return dict(mixed=256, text=100, html=64, batch=10000, large=(100, 400))


def make(build, cache, name, kind, mib, compressed=False):
    path = os.path.join(cache, f"{name}.swf")
    facts_path = path + ".json"
    if os.path.exists(path) and os.path.exists(facts_path):
        with open(facts_path) as f:
            return json.load(f)
    cmd = [os.path.join(build, "bin", "make_movies"), kind, str(mib), path]
    if compressed:
        cmd.append("--compressed")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    facts = json.loads(out)
    with open(facts_path, "w") as f:
        json.dump(facts, f)
    return facts


def run_child(cmd, stdout=subprocess.DEVNULL, timeout=600):
    """Runs cmd; answers (seconds, peak RSS in KiB, exit status). A child
    still running after timeout seconds is ended: (inf, 0, None)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.perf_counter() - start > timeout:
            proc.kill()
            os.wait4(proc.pid, 0)
            return float("inf"), 0, None
        time.sleep(0.002)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, proc.returncode


def bench_json(cmd):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    subprocess.run(cmd + ["--benchmark_format=console",
                          f"--benchmark_out={path}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    return data


def case_name(b):
    return b.get("run_name", b["name"]).replace("/real_time", "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--repetitions", type=int, default=0)
    ap.add_argument("--cache", default=os.path.join(
        os.environ.get("TMPDIR", "/tmp"), "kx_bench_movies"))
    args = ap.parse_args()
    size = sizes(args.quick)
    reps = args.repetitions or (3 if args.quick else 5)
    cache = os.path.join(args.cache, "quick" if args.quick else "full")
    os.makedirs(cache, exist_ok=True)
    bin_dir = os.path.join(args.build, "bin")
    kx_bench = os.path.join(bin_dir, "kx_bench")
    swftext = os.path.join(bin_dir, "swftext")

    print(f"machine: nproc {os.cpu_count()}, movies in {cache}", flush=True)
    movies = {
        "mixed": make(args.build, cache, "mixed", "mixed", size["mixed"]),
        "text": make(args.build, cache, "text", "text", size["text"]),
        "html": make(args.build, cache, "html", "html", size["html"]),
        "nospace": make(args.build, cache, "nospace", "nospace", size["text"]),
        "nospace-outlines": make(args.build, cache, "nospace-outlines",
                                 "nospace-outlines", size["text"]),
        "mixed-cws": make(args.build, cache, "mixed-cws", "mixed", size["mixed"], True),
        "text-cws": make(args.build, cache, "text-cws", "text", size["text"], True),
    }
    large = {}
    for mib in size["large"]:
        large[mib] = make(args.build, cache, f"large-cws-{mib}", "mixed", mib, True)

    # 1. Timing, side by side.
    movie_args = [f"--movie={n}={m['path']}" for n, m in movies.items()]
    common = [kx_bench] + movie_args + ["--buffers=2,64", "--glyph-tags=1000,10000"]
    print(f"timing: {reps} repetitions, interleaved", flush=True)
    timing = bench_json(common + [f"--benchmark_repetitions={reps}",
                                  "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_report_aggregates_only=true",
                                  "--benchmark_min_time=0.2"])
    med = {}
    for b in timing["benchmarks"]:
        if b.get("aggregate_name") == "median":
            med[case_name(b)] = b

    # 2. Peak RSS, one process per case.
    print("memory: one process per case", flush=True)
    rss = {}
    for name in ["idle"] + sorted(med):
        _, peak, _ = run_child(common + [f"--benchmark_filter=^{name}(/real_time)?$",
                                         "--benchmark_min_time=0.000001"])
        rss[name] = peak

    # 3. Whole processes.
    print("swftext: whole processes", flush=True)
    whole = {}
    for n, m in list(movies.items()) + [(f"large-cws-{k}", v) for k, v in large.items()]:
        runs = [run_child([swftext, "-q", "-o", "/dev/null", m["path"]]) for _ in range(3)]
        cats = [run_child(["cat", m["path"]]) for _ in range(3)]
        whole[n] = dict(seconds=min(r[0] for r in runs), rss_kib=max(r[1] for r in runs),
                        status=runs[0][2], cat_seconds=min(c[0] for c in cats),
                        plain_bytes=m["plain_bytes"], file_bytes=m["file_bytes"])

    # 4. Batch and cores.
    print("batch: small movies at several -j", flush=True)
    batch_dir = os.path.join(cache, f"batch-{size['batch']}")
    if not os.path.isdir(batch_dir):
        os.makedirs(batch_dir + ".tmp", exist_ok=True)
        subprocess.run([os.path.join(bin_dir, "make_batch"), str(size["batch"]),
                        batch_dir + ".tmp"], check=True)
        os.rename(batch_dir + ".tmp", batch_dir)
    cores = os.cpu_count() or 1
    jobs = sorted({1, 2, 4, 8, cores} | ({16} if cores > 8 else set()))
    batch = {}
    for j in jobs:
        best = min(run_child([swftext, "--jsonl", "-q", "-r", "-j", str(j), batch_dir],
                             timeout=60)[0] for _ in range(3))
        batch[j] = best
    cpu = {}
    glyph_job = [kx_bench, "--benchmark_filter=^glyphs/1000", "--benchmark_min_time=1"]
    for n in jobs:
        start = time.perf_counter()
        procs = [subprocess.Popen(glyph_job, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for _ in range(n)]
        for p in procs:
            p.wait()
        cpu[n] = time.perf_counter() - start

    results = dict(nproc=cores, sizes=size, repetitions=reps, movies=movies,
                   large={str(k): v for k, v in large.items()},
                   timing={k: dict(ms=v["real_time"], bytes_per_second=v.get("bytes_per_second"),
                                   counters={c: v[c] for c in v if c not in (
                                       "name", "run_name", "run_type", "family_index",
                                       "per_family_instance_index", "repetitions",
                                       "threads", "aggregate_name", "aggregate_unit",
                                       "iterations", "real_time", "cpu_time", "time_unit")})
                           for k, v in med.items()},
                   rss_kib=rss, whole=whole, batch_seconds=batch, cpu_seconds=cpu)
    with open(os.path.join(cache, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    md = summary(results)
    with open(os.path.join(cache, "results.md"), "w") as f:
        f.write(md)
    print(md)


def summary(r):
    t, rss, idle = r["timing"], r["rss_kib"], r["rss_kib"].get("idle", 0)
    lines = [f"nproc {r['nproc']}; medians of {r['repetitions']} interleaved repetitions; "
             f"peak RSS of a process running the case alone (idle process: {idle / 1024:.1f} MiB)",
             "",
             "| case | filter ms | baseline | baseline ms | ratio | MB/s (plain) | Mchars/s | peak RSS MiB |",
             "|---|---|---|---|---|---|---|---|"]

    def row(case, base):
        if case not in t or base not in t:
            return
        f, b = t[case], t[base]
        mbs = (f["bytes_per_second"] or 0) / 1e6
        chars = f["counters"].get("chars", 0) / 1e6
        lines.append(f"| {case} | {f['ms']:.1f} | {base} | {b['ms']:.1f} | "
                     f"{f['ms'] / b['ms']:.2f} | {mbs:.0f} | {chars:.1f} | "
                     f"{rss.get(case, 0) / 1024:.1f} |")

    for kib in (2, 64):
        for m in ("mixed", "text", "html"):
            row(f"filter/{m}/{kib}", f"read/{m}/{kib}")
    for kib in (2, 64):
        for m in ("mixed", "text", "html", "nospace", "nospace-outlines"):
            row(f"filter/{m}/{kib}/word-spaces", f"filter/{m}/{kib}")
    for kib in (2, 64):
        for m in ("mixed", "text", "html"):
            row(f"filter/{m}/{kib}/code-pages", f"filter/{m}/{kib}")
    for m in ("mixed-cws", "text-cws"):
        for kib in (2, 64):
            for base in ("inflate-zlib", "inflate-isal", "inflate-libdeflate"):
                row(f"filter/{m}/{kib}", f"{base}/{m}")
        row(f"stream/{m}", f"inflate-isal/{m}")
        for base in ("inflate-zlib", "inflate-libdeflate"):
            row(f"{base}/{m}", f"inflate-isal/{m}")
    for g in ("glyphs/1000", "glyphs/10000", "lookups/registrations/32500",
              "lookups/registrations/65000", "lookups/unregistered/75000", "lookups/unregistered/150000"):
        if g in t:
            c = t[g]["counters"]
            lines.append(f"| {g} | {t[g]['ms']:.2f} | | | | {(t[g]['bytes_per_second'] or 0) / 1e6:.0f} | "
                         f"{c.get('chars', 0) / 1e6:.1f} | {rss.get(g, 0) / 1024:.1f} |")
    lines += ["", "Host calls per document (2 KiB buffer):", "",
              "| case | stream reads | read | query | tell | seek | tags | mallocs | memory calls |",
              "|---|---|---|---|---|---|---|---|---|"]
    for name, facts in list(r["movies"].items()):
        case = f"filter/{name}/2"
        if case in t:
            c = t[case]["counters"]
            lines.append(f"| {case} | {c.get('stream_reads', 0):.0f} | {c.get('host_read', 0):.0f} | "
                         f"{c.get('host_query', 0):.0f} | {c.get('host_tell', 0):.0f} | "
                         f"{c.get('host_seek', 0):.0f} | {facts['tags']} | "
                         f"{c.get('mallocs_per_doc', 0):.0f} | {c.get('memory_calls_per_doc', 0):.0f} |")
    for g in ("glyphs/1000", "glyphs/10000", "lookups/registrations/32500",
              "lookups/registrations/65000", "lookups/unregistered/75000", "lookups/unregistered/150000"):
        if g in t:
            c = t[g]["counters"]
            lines.append(f"| {g} | {c.get('stream_reads', 0):.0f} | {c.get('host_read', 0):.0f} | "
                         f"{c.get('host_query', 0):.0f} | {c.get('host_tell', 0):.0f} | "
                         f"{c.get('host_seek', 0):.0f} | | {c.get('mallocs_per_doc', 0):.0f} | "
                         f"{c.get('memory_calls_per_doc', 0):.0f} |")
    lines += ["", "swftext, whole process (best of 3; `cat` of the same file beside it):", "",
              "| movie | plain MB | file MB | swftext s | cat s | MB/s (plain) | peak RSS MiB | exit |",
              "|---|---|---|---|---|---|---|---|"]
    for name, w in r["whole"].items():
        lines.append(f"| {name} | {w['plain_bytes'] / 1e6:.0f} | {w['file_bytes'] / 1e6:.0f} | "
                     f"{w['seconds']:.3f} | {w['cat_seconds']:.3f} | "
                     f"{w['plain_bytes'] / 1e6 / w['seconds']:.0f} | {w['rss_kib'] / 1024:.1f} | "
                     f"{w['status']} |")
    b, cpu = r["batch_seconds"], r["cpu_seconds"]
    first = min(b)
    lines += ["", f"Batch of {r['sizes']['batch']} small movies (swftext --jsonl -r -j N), and N "
              "copies of a CPU-bound job (speedup = N x time(1) / time(N)):", "",
              "| N | batch s | movies/s | batch speedup | CPU-job speedup |", "|---|---|---|---|---|"]
    for j in sorted(b, key=int):
        if b[j] == float("inf"):
            lines.append(f"| {j} | did not finish in 60 s | | | "
                         f"{int(j) * cpu[min(cpu)] / cpu[j]:.2f} |")
            continue
        lines.append(f"| {j} | {b[j]:.3f} | {r['sizes']['batch'] / b[j]:.0f} | "
                     f"{b[first] / b[j]:.2f} | {int(j) * cpu[min(cpu)] / cpu[j]:.2f} |")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
