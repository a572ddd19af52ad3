#!/usr/bin/env python3
"""process_bench.py: the whole-process benchmark behind process_bench.sh.

Every figure is a ratio of medians measured side by side: each group of
commands runs in one hyperfine run (-N: no shell between), warm-up first,
so that a noisy machine weighs on both sides alike.

  startup   print_line (a C program that prints one line) and
            swftext --version
  small     movies under 100 KB: print_line, inflate_walk, swftext, and
            read_in_process (the same reading inside one process: the
            filter's own time, without a process's start)
  cws       compressed movies: inflate_walk isal (start-up and one ISA-L
            pass over the body, the floor), inflate_walk zlib (uncompress)
            and swftext; CPU use is (user + system) / wall of swftext
  memory    peak resident size (GNU time's %M) of swftext over the
            60 MB dense-text movie: text, --json, --jsonl, and -j 8 over
            eight copies of it, each output checked to match
  batch     swftext --jsonl -r -j N over the batch of small movies

The start-up and small groups run their commands in turn, one run of each
per round, and report the median of each command's difference to the first
one of the same round: on a machine whose speed drifts from second to
second that cancels the drift, where hyperfine's blocks of one command
would take it in. --before PATH adds another build's swftext to the same
rounds (and hyperfine runs), for figures before and after a change.
"""
import argparse
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def compile_baselines(cache, build):
    out = {}
    lib = os.path.join(build, "lib")
    text_api = ["-I", os.path.join(HERE, "..", "include"), "-L", lib,
                "-lkx_swf_text", "-Wl,-rpath," + lib]
    for name, libs in (("print_line", []), ("inflate_walk", ["-lz", "-lisal"]),
                       ("read_in_process", text_api)):
        exe = os.path.join(cache, name)
        src = os.path.join(HERE, "process", name + ".c")
        if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
            subprocess.run(["cc", "-O2", "-o", exe, src] + libs, check=True)
        out[name] = exe
    return out


def in_turn(commands, rounds, warmup=10):
    """Runs the commands in turn, round after round, output to /dev/null.
    Answers each command's median wall time (ms) and the median over the
    rounds of its difference to the first command of the same round."""
    null = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    times = [[] for _ in commands]
    try:
        for r in range(warmup + rounds):
            for i, command in enumerate(commands):
                start = time.perf_counter_ns()
                pid = os.posix_spawn(command[0], command, os.environ, file_actions=actions)
                os.waitpid(pid, 0)
                if r >= warmup:
                    times[i].append((time.perf_counter_ns() - start) / 1e6)
    finally:
        os.close(null)
    first = times[0]
    return [(statistics.median(t), statistics.median(a - b for a, b in zip(t, first)))
            for t in times]


def in_process_ms(tools, movie):
    """The median time of one read of movie inside a process that stays up."""
    done = subprocess.run([tools["read_in_process"], movie], check=True,
                          capture_output=True, text=True)
    return float(done.stdout)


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
    parser.add_argument("--before", help="another build's swftext, measured beside it")
    parser.add_argument("--corpus", default=os.environ.get(
        "KX_SWF_CORPUS", os.path.join(HERE, "..", "..", "shared", "corpus")))
    parser.add_argument("--skip", default="", help="groups to leave out, comma-separated")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    os.makedirs(args.cache, exist_ok=True)
    tools = compile_baselines(args.cache, args.build)
    swftext = args.swftext or os.path.join(args.build, "bin", "swftext")
    # The builds measured: this one, and the one before a change if given.
    builds = [("", swftext)] + ([("before: ", args.before)] if args.before else [])
    line, walk = tools["print_line"], tools["inflate_walk"]
    rows = []

    def row(group, case, figure, baseline, ratio, note=""):
        rows.append((group, case, figure, baseline, ratio, note))
        print(f"{group:8} {case:44} {figure:>12} {baseline:>12} {ratio:>8}  {note}", flush=True)

    if "startup" not in skip:
        rounds = args.runs * 2
        figures = in_turn([[line]] + [[path, "--version"] for _, path in builds], rounds)
        for (label, _), (median, over) in zip(builds, figures[1:]):
            row("startup", f"{label}swftext --version", f"{median:.3f} ms",
                f"{figures[0][0]:.3f} ms", f"+{over:.3f}", "in turn")

    if "small" not in skip:
        small = [os.path.join(HERE, "..", "samples", "brochure.swf")]
        small += corpus_movies(args.corpus, "FWS", 30000, 100000)[:1]
        small += corpus_movies(args.corpus, "CWS", 30000, 100000)[:1]
        small += corpus_movies(args.corpus, "CWS", 1000, 30000)[:1]
        for movie in small:
            own = in_process_ms(tools, movie)
            figures = in_turn([[line], [walk, "isal", movie]] +
                              [[path, "-q", movie] for _, path in builds], args.runs * 2)
            for (label, _), (median, over) in zip(builds, figures[2:]):
                # The target: start-up and the filter's own time, plus at most 0.5 ms.
                row("small", label + os.path.basename(movie)[-44:], f"{median:.3f} ms",
                    f"{figures[0][0]:.3f} ms", f"+{over:.3f}",
                    f"own {own:.3f} ms, left {over - own:+.3f}; walk +{figures[1][1]:.3f}")

    if "cws" not in skip:
        movies = corpus_movies(args.corpus, "CWS", 1000000)
        movies.append(make_movie(args.build, args.cache, "mixed-16-cws", "mixed", 16, True))
        movies.append(make_movie(args.build, args.cache, "text-8-cws", "text", 8, True))
        for movie in movies:
            figures = hyperfine(
                [[walk, "isal", movie], [walk, "zlib", movie]] +
                [[path, "-q", movie] for _, path in builds],
                max(20, args.runs // 4), warmup=3)
            (i, _), (z, _) = figures[:2]
            for (label, _), (s, scpu) in zip(builds, figures[2:]):
                row("cws", label + os.path.basename(movie)[-44:], f"{s:.2f} ms", f"{i:.2f} ms",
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
                for label, path in builds:
                    out = os.path.join(work, "out")
                    mib, status = peak_rss([path, "-q"] + extra, out)
                    row("memory", label + name, f"{mib:.1f} MiB", "", "",
                        f"exit {status}, {os.path.getsize(out) / 1e6:.0f} MB out")
        finally:
            shutil.rmtree(work)

    if "batch" not in skip:
        batch = os.path.join(args.cache, "batch")
        if not os.path.isdir(batch):
            os.makedirs(batch)
            subprocess.run([os.path.join(args.build, "bin", "make_batch"), "10000", batch],
                           check=True, stdout=subprocess.DEVNULL)
        cases = [(label, path, j) for j in (1, 8) for label, path in builds]
        times = hyperfine([[path, "--jsonl", "-q", "-r", "-j", str(j), batch]
                           for _, path, j in cases], 10, warmup=1)
        for (label, _, j), (t, cpu) in zip(cases, times):
            row("batch", f"{label}10000 small movies, -j {j}", f"{t:.0f} ms", "", "",
                f"{10000 / t * 1e3:.0f} movies/s")

    with open(os.path.join(args.cache, "process_results.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
