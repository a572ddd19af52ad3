#!/usr/bin/env python3
"""Scores swftext --script-text against the labelled strings.

    evaluate.py SWFTEXT CORPUS_DIR [LABELS]

LABELS (default: labels.tsv beside this script; see README.md) holds, for
each human-looking string of a movie's scripts, whether the script shows
it. Each labelled movie is read with `swftext --script-text --jsonl`; a
labelled string is *given* when one of the movie's script_text entries of
its AS version is the string, read as text (tags and entities of HTML
dropped, white space collapsed), or one of its lines. Per AS version:

  recall  the share of shown strings that are given
  leaks   the share of not-shown strings that are given

Unclear strings are counted and left out of both. Exits 1 when recall is
below 0.85 or leaks above 3 % for a version with labelled strings, unless
--report is given.
"""
import html
import json
import os
import re
import subprocess
import sys
from collections import defaultdict


def norm(text):
    if "<" in text and ">" in text:
        text = re.sub(r"</?(p|br|li|div)\b[^>]*>", "\n", text, flags=re.I)
        text = re.sub(r"<[^>]*>", "", text)
    text = html.unescape(text) if "&" in text else text
    return [re.sub(r"\s+", " ", line).strip()
            for line in text.split("\n") if line.strip()]


def unescape(field):
    return (field.replace("\\n", "\n").replace("\\r", "\r")
            .replace("\\t", "\t").replace("\\\\", "\\"))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    report = "--report" in sys.argv
    swftext, corpus = args[0], args[1]
    if not os.path.isdir(corpus):
        print(f"no corpus at {corpus!r}: skipped")
        return 77
    labels = args[2] if len(args) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "labels.tsv")
    rows = []
    with open(labels, encoding="utf-8") as f:
        next(f)
        for line in f:
            name, version, text, label, evidence = line.rstrip("\n").split("\t")
            rows.append((name, int(version), unescape(text), label, evidence))
    files = sorted({r[0] for r in rows})
    given = {}
    for start in range(0, len(files), 200):
        batch = [os.path.join(corpus, name) for name in files[start:start + 200]]
        out = subprocess.run([swftext, "--script-text", "--jsonl", "-q"] + batch,
                             capture_output=True, text=True, errors="replace")
        for line in out.stdout.splitlines():
            doc = json.loads(line)
            name = os.path.relpath(doc["file"], corpus)
            given[name] = [(s["as"], " ".join(line.split()))
                           for s in doc.get("script_text", [])
                           for line in [s["text"]] + s["text"].split("\n")]
    tally = defaultdict(lambda: defaultdict(int))
    sources = defaultdict(lambda: defaultdict(int))
    misses, leaks = [], []
    for name, version, text, label, evidence in rows:
        entries = {t for v, t in given.get(name, []) if v == version}
        lines = norm(text)
        found = " ".join(lines) in entries or any(l in entries for l in lines)
        tally[version][label] += 1
        tally[version][label + " given"] += found
        source = sources[(version, name.split("/")[0])]
        source[label] += 1
        source[label + " given"] += found
        if label == "shown" and not found:
            misses.append((name, version, text, evidence))
        if label == "not-shown" and found:
            leaks.append((name, version, text, evidence))
    ok = True
    for version in sorted(tally):
        t = tally[version]
        recall = t["shown given"] / t["shown"] if t["shown"] else float("nan")
        leak = t["not-shown given"] / t["not-shown"] if t["not-shown"] else 0.0
        print(f"AS{version}: {t['shown']} shown, {t['not-shown']} not shown, "
              f"{t['unclear']} unclear; recall {recall:.3f} "
              f"({t['shown given']}/{t['shown']}), leaks {100 * leak:.2f} % "
              f"({t['not-shown given']}/{t['not-shown']})")
        if t["shown"] and (recall < 0.85 or leak > 0.03):
            ok = False
    for (version, source), t in sorted(sources.items()):
        if t["shown"] or t["not-shown given"]:
            print(f"  AS{version} {source}: shown {t['shown given']}/{t['shown']}, "
                  f"leaked {t['not-shown given']}/{t['not-shown']}")
    for kind, items in (("missed", misses), ("leaked", leaks)):
        for name, version, text, evidence in items:
            print(f"{kind}\tAS{version}\t{name}\t{text!r}\t{evidence}")
    return 0 if ok or report else 1


if __name__ == "__main__":
    sys.exit(main())
