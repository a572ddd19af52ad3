#!/usr/bin/env python3
"""Compare two readings of a folder of movies, difference by difference.

Runs swftext over the folder twice, with two sets of arguments (by default:
without and with the text-as-written extension), and sorts every difference
of text and of links by its kind, so that a change of the filter's reading
can be judged over many movies at once. A character the second reading lost
that no kind explains is listed under "lost".

    compare_readings.py SWFTEXT FOLDER [--a ARGS] [--b ARGS] [--show N]
"""

import argparse
import difflib
import html
import json
import re
import shlex
import subprocess
import sys
from collections import defaultdict

ENTITY = re.compile(r"&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);")


def read(swftext, folder, args):
    """{path: document} of one reading."""
    command = [swftext, "-r", "-j", "8", "--jsonl", "-q", *shlex.split(args),
               folder]
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    if done.returncode not in (0, 1):
        sys.exit(f"{' '.join(command)}: exit {done.returncode}\n{done.stderr}")
    return {doc["file"]: doc for doc in map(json.loads, done.stdout.splitlines())}


def entities_decoded(a, b):
    """a holds entities and b is a with them decoded (as html does)."""
    return ENTITY.search(a) is not None and html.unescape(a) == b


def kind_of(a, b):
    """The kind of one difference: a in the first reading, b in the second."""
    if entities_decoded(a, b):
        return "entity decoded"
    if "\ufffd" in b and b.replace("\ufffd", "") == "":
        return "bad sequence replaced by U+FFFD"
    if a.strip("\n") == "" and b.strip("\n") == "":
        return "paragraph break added" if len(b) > len(a) else \
            "paragraph break removed"
    if a == "" and "\n" in b and b.replace("\n", "").strip() == "":
        return "paragraph break added"
    for encoding, kind in (("utf-8", "UTF-8 sequence decoded"),
                           ("cp1252", "Windows-1252 character")):
        try:
            if a and a.encode("latin-1").decode(encoding) == b:
                return kind
        except (UnicodeEncodeError, UnicodeDecodeError):
            pass
    if a == "":
        return "text added"
    return "other"


def char_differences(a, b):
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag != "equal":
            yield a[i1:i2], b[j1:j2]


def text_differences(pa, pb):
    """(kind, a, b) for the differences of two lists of paragraphs: first
    paragraph by paragraph, so that a paragraph whose entities were decoded
    counts as that whole, then character by character."""
    matcher = difflib.SequenceMatcher(None, pa, pb, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal":
            continue
        if tag == "replace" and i2 - i1 == j2 - j1:
            pairs = list(zip(pa[i1:i2], pb[j1:j2]))
        else:
            pairs = [("\n".join(pa[i1:i2]), "\n".join(pb[j1:j2]))]
        for a, b in pairs:
            if entities_decoded(a, b):
                yield "entity decoded", repr(a), repr(b)
                continue
            for da, db in char_differences(a, b):
                # Shown with the paragraphs around it.
                yield kind_of(da, db), f"{da!r} in {a[:80]!r}", \
                    f"{db!r} in {b[:80]!r}"


def compare(first, second, show):
    kinds = defaultdict(list)  # kind: [(movie, a, b)]
    for path in sorted(set(first) | set(second)):
        da, db = first.get(path), second.get(path)
        if da is None or db is None:
            kinds["movie read once"].append((path, "", ""))
            continue
        if da["status"] != db["status"]:
            kinds["status"].append((path, da["status"], db["status"]))
        for kind, a, b in text_differences(da["paragraphs"], db["paragraphs"]):
            kinds[kind].append((path, a, b))
        la, lb = da["links"], db["links"]
        for x, y in zip(la, lb):
            if x["target"] != y["target"]:
                kind = ("link target: entity decoded"
                        if entities_decoded(x["target"], y["target"])
                        else "link target")
                kinds[kind].append((path, repr(x["target"]), repr(y["target"])))
            if x["id"] != y["id"]:
                kinds["link id"].append((path, str(x["id"]), str(y["id"])))
            if x["text"] != y["text"]:
                kinds["link text"].append((path, repr(x["text"]), repr(y["text"])))
        if len(la) != len(lb):
            kinds["link count"].append((path, str(len(la)), str(len(lb))))
    for kind in sorted(kinds):
        items = kinds[kind]
        movies = sorted({movie for movie, _, _ in items})
        print(f"== {kind}: {len(items)} in {len(movies)} movies")
        for movie, a, b in items[:show]:
            print(f"   {movie}\n     {a}\n  -> {b}")
    lost = [item for kind, items in kinds.items() if kind == "other"
            for item in items]
    return 1 if lost else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("swftext")
    parser.add_argument("folder")
    parser.add_argument("--a", default="--extensions definefont3",
                        help="arguments of the first reading")
    parser.add_argument("--b", default="--extensions definefont3,text-as-written",
                        help="arguments of the second reading")
    parser.add_argument("--show", type=int, default=5,
                        help="examples shown of each kind")
    options = parser.parse_args()
    first = read(options.swftext, options.folder, options.a)
    second = read(options.swftext, options.folder, options.b)
    print(f"{len(first)} movies; first: {options.a!r}, second: {options.b!r}")
    return compare(first, second, options.show)


if __name__ == "__main__":
    sys.exit(main())
