#!/usr/bin/env python3
"""Scores the word-spaces extension on real movies.

For every movie of the corpus whose static text holds space glyphs,
space_strip writes copies without them (folded into the advance before, and
one record per word); swftext reads the copies with word spaces on, and the
words it delivers are compared with those of the original's static text
(read without them): recall and precision of words, counted over every word
of the movies. The movies are split into two halves by a hash of their path,
so that thresholds tuned on one half can be judged on the other.

The same is scored for each kind of font apart (space_strip's folders):
fonts with an advance table, fonts with outlines only, DefineFont with
DefineFontInfo, and fonts with layout read without it ("unlaid"); glyph
charts (a dozen glyphs in code order) in a row of their own.

It also reads every movie as it is, with and without the extension, and
checks that the extension adds nothing but spaces, and how many words. On
the movies without space glyphs, where no copy tells the right answer, each
space it infers is checked: one inside a number (a digit on one side, a
digit or a digit's '.', ',' or ':' on the other), or one whose two pieces
join into a word of a word list of which a piece alone is none, is false.

    tests/word_spaces/evaluate.py --build build/default [--corpus DIR]
"""

import argparse
import collections
import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

LAYOUTS = ("folded", "words")
KINDS = ("layout", "outlines", "font-info", "unlaid")
WORD_LISTS = pathlib.Path("/usr/share/dict")
# Debian's w* packages (tools/setup.sh).
LIST_NAMES = ("american-english", "british-english", "spanish", "french",
              "ngerman", "italian", "portuguese", "dutch")
BASE = "definefont3"
WITH = "definefont3,word-spaces"


def half_of(relative):
    """'tune' or 'held-out', fixed by the movie's path."""
    digest = hashlib.sha256(relative.encode("utf-8")).digest()
    return "tune" if digest[0] % 2 == 0 else "held-out"


def read_all(swftext, files, extensions, jobs):
    """swftext's paragraphs of each file, joined by newlines."""
    if not files:
        return {}
    run = subprocess.run(
        [swftext, "--jsonl", "-q", "-j", str(jobs), "--extensions", extensions,
         "--files-from", "-"],
        input="\n".join(str(f) for f in files) + "\n",
        capture_output=True, text=True, check=False)
    texts = {}
    for line in run.stdout.splitlines():
        doc = json.loads(line)
        texts[doc["file"]] = "\n".join(doc.get("paragraphs") or [])
    return texts


def load_word_lists():
    """One lower-cased set per language list that is installed."""
    lists = []
    for name in LIST_NAMES:
        path = WORD_LISTS / name
        if path.is_file():
            with open(path, encoding="utf-8", errors="replace") as f:
                lists.append({w.strip().lower() for w in f if w.strip()})
    return lists


def inferred_spaces(plain, spaced):
    """(left piece, right piece) around each space spaced has and plain
    has not; plain is spaced without them."""
    found = []
    i = 0
    for j, char in enumerate(spaced):
        if i < len(plain) and plain[i] == char:
            i += 1
            continue
        if char != " ":
            return found  # not the same text: nothing to say
        left = spaced[:j].rsplit(None, 1)
        right = spaced[j + 1:].split(None, 1)
        found.append((left[-1] if left else "", right[0] if right else ""))
    return found


def letters(piece):
    return "".join(c for c in piece if c.isalpha()).lower()


def false_space(left, right, lists):
    """Why a space between left and right is false, or None."""
    if left and right and left[-1].isdigit() and (
            right[0].isdigit() or
            (len(right) > 1 and right[0] in ".,:" and right[1].isdigit())):
        return "number"
    if len(left) > 1 and left[-1] in ".,:" and left[-2].isdigit() and \
            right and right[0].isdigit():
        return "number"
    # The letters that touch the space on either side.
    a = letters(left.split("'")[-1]) if left[-1:].isalpha() else ""
    b = letters(right) if right[:1].isalpha() else ""
    # Two words of one language are left alone: "to be", "web site".
    if a and b and not any(a in w and b in w for w in lists) and \
            any(a + b in w for w in lists):
        return "word"
    return None


def is_chart(text):
    """A glyph chart, not text: a run of a dozen glyphs in code order (the
    font samples of swftools' docs), where a word is whatever the cells
    happen to make."""
    run = 1
    for a, b in zip(text, text[1:]):
        run = run + 1 if ord(b) == ord(a) + 1 else 1
        if run >= 12:
            return True
    return False


def words(text):
    return collections.Counter(text.split())


class Score:
    def __init__(self):
        self.matched = self.reference = self.read = self.movies = 0

    def add(self, reference, read):
        ref, got = words(reference), words(read)
        self.matched += sum((ref & got).values())
        self.reference += sum(ref.values())
        self.read += sum(got.values())
        self.movies += 1

    def line(self):
        recall = self.matched / self.reference if self.reference else 1.0
        precision = self.matched / self.read if self.read else 1.0
        return (f"{self.movies:4d} movies {self.reference:7d} words  "
                f"recall {recall:.4f}  precision {precision:.4f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default",
                        help="build folder holding bin/swftext, bin/space_strip")
    parser.add_argument("--corpus", default=os.environ.get(
        "KX_SWF_CORPUS", str(pathlib.Path(__file__).resolve().parents[3] /
                             "shared" / "corpus")))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--require", type=float, default=None,
                        help="fail unless recall and precision on the "
                        "held-out half reach this, and the movies as they "
                        "are gain at most 0.5 %% words")
    parser.add_argument("--require-kinds", default=None,
                        metavar="RECALL,PRECISION",
                        help="fail unless every kind of font (glyph charts "
                        "apart) reaches these in both halves and layouts, "
                        "and no inferred space splits a number")
    parser.add_argument("--worst", type=int, default=0,
                        help="list the movies of the tuning half that are "
                        "read worst, and those the extension adds most "
                        "words to")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    swftext, strip = build / "bin" / "swftext", build / "bin" / "space_strip"
    corpus = pathlib.Path(args.corpus)
    if not corpus.is_dir():
        print(f"no corpus at {corpus}: nothing to evaluate")
        return 0
    movies = sorted(p for p in corpus.rglob("*") if p.is_file() and
                    p.suffix.lower() == ".swf")

    with tempfile.TemporaryDirectory(prefix="word-spaces-") as work:
        work = pathlib.Path(work)
        stripped = {}
        for number, movie in enumerate(movies):
            out = work / str(number)
            rc = subprocess.run([strip, movie, out], capture_output=True,
                                check=False).returncode
            if rc == 0:
                stripped[movie] = out
        references = read_all(swftext, [d / "reference.swf" for d in
                                        stripped.values()], BASE, args.jobs)
        kinds = [(d, kind) for d in stripped.values() for kind in KINDS
                 if (d / kind).is_dir()]
        references.update(read_all(swftext, [d / k / "reference.swf"
                                             for d, k in kinds],
                                   BASE, args.jobs))
        copies = read_all(swftext, [d / f"{layout}.swf" for d in
                                    stripped.values() for layout in LAYOUTS] +
                          [d / k / f"{layout}.swf" for d, k in kinds
                           for layout in LAYOUTS],
                          WITH, args.jobs)
        kind_losses = []
        by_kind = {(kind, half, layout): Score()
                   for kind in KINDS + ("charts",)
                   for half in ("tune", "held-out") for layout in LAYOUTS}
        for movie, out in stripped.items():
            half = half_of(str(movie.relative_to(corpus)))
            for kind in KINDS:
                reference = references.get(str(out / kind / "reference.swf"))
                if reference is None or not reference.split():
                    continue
                # Glyph charts apart, in a row of their own.
                row = "charts" if is_chart(reference) else kind
                if row == "charts" and kind == "unlaid":
                    continue
                for layout in LAYOUTS:
                    read = copies.get(str(out / kind / f"{layout}.swf"), "")
                    by_kind[(row, half, layout)].add(reference, read)
                    ref, got = words(reference), words(read)
                    off = sum((ref - got).values()) + sum((got - ref).values())
                    if off:
                        kind_losses.append((off, kind, layout, str(
                            movie.relative_to(corpus))))
        scores = {(half, layout): Score() for half in ("tune", "held-out")
                  for layout in LAYOUTS}
        losses = []
        for movie, out in stripped.items():
            reference = references.get(str(out / "reference.swf"), "")
            if not reference.split():
                continue
            half = half_of(str(movie.relative_to(corpus)))
            for layout in LAYOUTS:
                read = copies.get(str(out / f"{layout}.swf"), "")
                scores[(half, layout)].add(reference, read)
                ref, got = words(reference), words(read)
                if half == "tune":
                    losses.append((sum((ref - got).values()) +
                                   sum((got - ref).values()), layout,
                                   str(movie.relative_to(corpus))))

    print("Movies whose static text has space glyphs, the spaces taken out:")
    for (half, layout), score in scores.items():
        print(f"  {half:8s} {layout:6s} {score.line()}")
    for count, layout, movie in sorted(losses, reverse=True)[:args.worst]:
        print(f"    {count:5d} words off  {layout:6s} {movie}")
    print("The same, by the kind of font the text is set in:")
    for (kind, half, layout), score in by_kind.items():
        if score.movies:
            print(f"  {kind:9s} {half:8s} {layout:6s} {score.line()}")
    for count, kind, layout, movie in sorted(kind_losses,
                                             reverse=True)[:args.worst]:
        print(f"    {count:5d} words off  {kind:9s} {layout:6s} {movie}")

    # The movies as they are, with and without the extension: it may add
    # spaces and nothing else; on movies that have their space glyphs it
    # should hardly add a word.
    plain = read_all(swftext, movies, BASE, args.jobs)
    spaced = read_all(swftext, movies, WITH, args.jobs)
    changed = []
    counts = collections.defaultdict(lambda: [0, 0, 0])
    gains = []
    lists = load_word_lists()
    checked = collections.Counter()
    wrong = []
    for movie in movies:
        a, b = plain.get(str(movie), ""), spaced.get(str(movie), "")
        if a.replace(" ", "") != b.replace(" ", ""):
            changed.append(str(movie.relative_to(corpus)))
        group = "with space glyphs" if movie in stripped else "without"
        counts[group][0] += 1
        counts[group][1] += len(a.split())
        counts[group][2] += len(b.split())
        relative = str(movie.relative_to(corpus))
        if half_of(relative) == "tune" and len(b.split()) != len(a.split()):
            gains.append((len(b.split()) - len(a.split()), relative))
        if group == "without":
            for left, right in inferred_spaces(a, b):
                why = false_space(left, right, lists)
                checked[why or "kept"] += 1
                if why:
                    wrong.append((why, relative, left, right))
    print("The movies as they are, words read without and with word spaces:")
    for group in ("with space glyphs", "without"):
        number, before, after = counts[group]
        added = (after - before) / before if before else 0.0
        print(f"  {group:17s} {number:4d} movies {before:6d} -> {after:6d} "
              f"words ({100 * added:+.2f} %)")
    print(f"  {len(changed)} movies read differently in more than spaces")
    for movie in changed[:10]:
        print(f"    {movie}")
    for count, movie in sorted(gains, reverse=True)[:args.worst]:
        print(f"    {count:+5d} words  {movie}")
    print("Spaces inferred in the movies without space glyphs: "
          f"{sum(checked.values())}, of which {checked['number']} split a "
          f"number and {checked['word']} a word of the word lists "
          f"({len(lists)} lists)")
    for why, movie, left, right in wrong[:max(args.worst, 20)]:
        print(f"    {why:6s} {left!r} {right!r}  {movie}")
    failed = bool(changed)
    if args.require is not None:
        for layout in LAYOUTS:
            score = scores[("held-out", layout)]
            recall = score.matched / score.reference if score.reference else 1
            precision = score.matched / score.read if score.read else 1
            failed = failed or min(recall, precision) < args.require
        number, before, after = counts["with space glyphs"]
        failed = failed or (before and (after - before) / before > 0.005)
    if args.require_kinds is not None:
        least_recall, least_precision = (
            float(v) for v in args.require_kinds.split(","))
        for (kind, half, layout), score in by_kind.items():
            if kind == "charts" or not score.movies:
                continue
            recall = score.matched / score.reference if score.reference else 1
            precision = score.matched / score.read if score.read else 1
            if recall < least_recall or precision < least_precision:
                print(f"  under the goal: {kind} {half} {layout}")
                failed = True
        failed = failed or checked["number"] > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
