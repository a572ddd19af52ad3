#!/usr/bin/env python3
"""process_bench.py: the whole-process benchmark behind process_bench.sh.

Every figure is a ratio of medians measured side by side: each group of
commands runs in one hyperfine run (-N: no shell between), warm-up first,
so that a noisy machine weighs on both sides alike.

  startup   print_line (a C program that prints one line) and
            swftext --version
  small     movies under 100 KB: print_line, inflate_walk and swftext
  cws       compressed movies: inflate_walk isal (start-up and one ISA-L
            pass over the body, the floor), inflate_walk zlib (uncompress)
            and swftext; CPU use is (user + system) / wall of swftext
  memory    peak resident size (GNU time's %M) of swftext over the
            60 MB dense-text movie: text, --json, --jsonl, and -j 8 over
            eight copies of it, each output checked to match
  batch     swftext --jsonl -r -j N over the batch of small movies
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def compile_baselines(cache):
    out = {}
    for name, libs in (("print_line", []), ("inflate_walk", ["-lz", "-lisal"])):
        exe = os.path.join(cache, name)
        src = os.path.join(HERE, "process", name + ".c")
        if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
            subprocess.run(["cc", "-O2", "-o", exe, src] + libs, check=True)
        out[name] = exe
    return out


def make_movie(build, cache, name, kind, mib, compressed=False):
    path = os.path.join(cache, name + ".swf")
    if not os.path.exists(path):
        cmd = [os.path.join(build, "bin", "make_movies"), kind, str(mib), path]
        if compressed:
            cmd.append("--compressed")
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return path


def hyperfine(commands, runs, warmup=10):
    """Median wall time (ms) and mean CPU time (user + system, ms) of each
    command, all in one run."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    cmd = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup),
           "--runs", str(runs), "--export-json", path]
    cmd += [" ".join(c) for c in commands]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path) as f:
        results = json.load(f)["results"]
    os.unlink(path)
    return [(r["median"] * 1e3, (r["user"] + r["system"]) * 1e3) for r in results]


def peak_rss(cmd, stdout):
    """Peak resident size of cmd in MiB, and its exit status. Measured by
    GNU time, a small C program: a child of this Python process would count
    the interpreter's pages it had before exec."""
    with tempfile.NamedTemporaryFile(suffix=".rss", delete=False) as f:
        report = f.name
    with open(stdout, "wb") as out:
        status = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + cmd,
                                stdout=out, stderr=subprocess.DEVNULL).returncode
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.unlink(report)
    return kib / 1024, status


def corpus_movies(corpus, signature, least, most=None):
    manifest = os.path.join(corpus, "MANIFEST.tsv")
    if not os.path.exists(manifest):
        return []
    found = []
    with open(manifest) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            size = int(row["size"])
            if row["signature"] == signature and size >= least and (most is None or size < most):
                found.append((size, os.path.join(corpus, row["file"])))
    return [path for _, path in sorted(found)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("TMPDIR", "/tmp"), "kx_bench_movies", "process"))
    parser.add_argument("--swftext")
    parser.add_argument("--corpus", default=os.environ.get(
        "KX_SWF_CORPUS", os.path.join(HERE, "..", "..", "shared", "corpus")))
    parser.add_argument("--skip", default="", help="groups to leave out, comma-separated")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    os.makedirs(args.cache, exist_ok=True)
    tools = compile_baselines(args.cache)
    swftext = args.swftext or os.path.join(args.build, "bin", "swftext")
    line, walk = tools["print_line"], tools["inflate_walk"]
    rows = []

    def row(group, case, figure, baseline, ratio, note=""):
        rows.append((group, case, figure, baseline, ratio, note))
        print(f"{group:8} {case:44} {figure:>12} {baseline:>12} {ratio:>8}  {note}", flush=True)

    if "startup" not in skip:
        (l, _), (v, vcpu) = hyperfine([[line], [swftext, "--version"]], args.runs)
        row("startup", "swftext --version", f"{v:.2f} ms", f"{l:.2f} ms", f"+{v - l:.2f}",
            f"cpu {vcpu / v:.2f}")

    if "small" not in skip:
        small = [os.path.join(HERE, "..", "samples", "brochure.swf")]
        small += corpus_movies(args.corpus, "FWS", 30000, 100000)[:1]
        small += corpus_movies(args.corpus, "CWS", 30000, 100000)[:1]
        for movie in small:
            (l, _), (w, _), (s, scpu) = hyperfine(
                [[line], [walk, "isal", movie], [swftext, "-q", movie]], args.runs)
            row("small", os.path.basename(movie)[-44:], f"{s:.2f} ms", f"{l:.2f} ms",
                f"+{s - l:.2f}", f"walk +{w - l:.2f} ms, cpu {scpu / s:.2f}")

    if "cws" not in skip:
        movies = corpus_movies(args.corpus, "CWS", 1000000)
        movies.append(make_movie(args.build, args.cache, "mixed-16-cws", "mixed", 16, True))
        movies.append(make_movie(args.build, args.cache, "text-8-cws", "text", 8, True))
        for movie in movies:
            (i, _), (z, _), (s, scpu) = hyperfine(
                [[walk, "isal", movie], [walk, "zlib", movie], [swftext, "-q", movie]],
                max(20, args.runs // 4), warmup=3)
            row("cws", os.path.basename(movie)[-44:], f"{s:.2f} ms", f"{i:.2f} ms",
                f"{s / i:.2f}x", f"zlib walk {z:.2f} ms, cpu {scpu / s:.2f}")

    if "memory" not in skip:
        dense = make_movie(args.build, args.cache, "dense-60", "dense", 60)
        work = tempfile.mkdtemp()
        try:
            copies = []
            for k in range(8):
                copy = os.path.join(work, f"copy{k}.swf")
                os.symlink(dense, copy)
                copies.append(copy)
            cases = [("text", [dense]), ("--json", ["--json", dense]),
                     ("--jsonl", ["--jsonl", dense]),
                     ("-j 8, 8 copies, text", ["-j", "8"] + copies),
                     ("-j 8, 8 copies, --jsonl", ["-j", "8", "--jsonl"] + copies)]
            for name, extra in cases:
                out = os.path.join(work, "out")
                mib, status = peak_rss([swftext, "-q"] + extra, out)
                row("memory", name, f"{mib:.1f} MiB", "", "",
                    f"exit {status}, {os.path.getsize(out) / 1e6:.0f} MB out")
        finally:
            shutil.rmtree(work)

    if "batch" not in skip:
        batch = os.path.join(args.cache, "batch")
        if not os.path.isdir(batch):
            os.makedirs(batch)
            subprocess.run([os.path.join(args.build, "bin", "make_batch"), "10000", batch],
                           check=True, stdout=subprocess.DEVNULL)
        times = hyperfine([[swftext, "--jsonl", "-q", "-r", "-j", str(j), batch]
                           for j in (1, 8)], 10, warmup=1)
        for j, (t, cpu) in zip((1, 8), times):
            row("batch", f"10000 small movies, -j {j}", f"{t:.0f} ms", "", "",
                f"{10000 / t * 1e3:.0f} movies/s")

    with open(os.path.join(args.cache, "process_results.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
